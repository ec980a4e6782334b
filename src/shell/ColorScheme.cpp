// SPDX-License-Identifier: GPL-3.0-or-later
#include "ColorScheme.h"

#include <QApplication>
#include <QStyleFactory>

namespace kpl27 {

// The two-argument setColor sets a role for every color group. The Disabled overrides after it
// therefore have to come last, or they would be overwritten.
QPalette DarkPalette()
{
    const QColor window(53, 53, 53), base(36, 36, 36), text(235, 235, 235), disabled(128, 128, 128);
    QPalette p;
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, QColor(46, 46, 46));
    p.setColor(QPalette::ToolTipBase, QColor(30, 30, 30));
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::PlaceholderText, QColor(160, 160, 160));
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, window);
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::BrightText, QColor(255, 90, 90));
    p.setColor(QPalette::Light, QColor(80, 80, 80));
    p.setColor(QPalette::Midlight, QColor(66, 66, 66));
    p.setColor(QPalette::Mid, QColor(40, 40, 40));
    p.setColor(QPalette::Dark, QColor(30, 30, 30));
    p.setColor(QPalette::Shadow, QColor(10, 10, 10));
    p.setColor(QPalette::Link, QColor(110, 170, 255));
    p.setColor(QPalette::LinkVisited, QColor(180, 140, 255));
    p.setColor(QPalette::Highlight, QColor(42, 130, 218));
    p.setColor(QPalette::HighlightedText, Qt::white);
    // Greys out the three text roles of disabled widgets only.
    for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, disabled);
    p.setColor(QPalette::Disabled, QPalette::Base, window);
    p.setColor(QPalette::Disabled, QPalette::Highlight, QColor(80, 80, 80));
    p.setColor(QPalette::Disabled, QPalette::HighlightedText, disabled);
    return p;
}

bool ApplyColorScheme()
{
    // Trimmed and lowercased, so " Dark " also asks for dark.
    const QByteArray asked = qgetenv("KPL27_COLOR_SCHEME").trimmed().toLower();
    // GTK_THEME is looked at only when KPL27_COLOR_SCHEME is empty. Any other value, "light"
    // included, keeps the desktop palette.
    const bool dark = asked == "dark" || (asked.isEmpty() && qgetenv("GTK_THEME").toLower().endsWith(":dark"));
    if (!dark)
        return false;
    // If Fusion cannot be created, the current style stays and the dark palette is still applied.
    if (QStyle *fusion = QStyleFactory::create(QStringLiteral("Fusion")))
        QApplication::setStyle(fusion);
    QApplication::setPalette(DarkPalette());
    return true;
}

}  // namespace kpl27
