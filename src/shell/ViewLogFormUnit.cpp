// SPDX-License-Identifier: GPL-3.0-or-later
#include "ViewLogFormUnit.h"

#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace kpl27 {

// A read-only dialog that shows log lines in a fixed-width font without wrapping and closes with a
// single OK button. SetLines replaces the whole text each time.
TViewLogForm::TViewLogForm(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("ViewLogForm"));
    setWindowTitle(QStringLiteral("View Log"));
    LogList = new QPlainTextEdit(this);
    LogList->setObjectName(QStringLiteral("LogList"));
    LogList->setReadOnly(true);
    LogList->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    LogList->setLineWrapMode(QPlainTextEdit::NoWrap);
    auto *buttons = new QDialogButtonBox(this);
    buttons->addButton(QStringLiteral("&OK"), QDialogButtonBox::AcceptRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    auto *layout = new QVBoxLayout(this);
    // Stretch 1 gives the list all the height the dialog gains.
    layout->addWidget(LogList, 1);
    layout->addWidget(buttons);
    resize(560, 420);
}

void TViewLogForm::SetLines(const QStringList &lines)
{
    // An empty list leaves the view blank.
    LogList->setPlainText(lines.join(QLatin1Char('\n')));
}

}  // namespace kpl27
