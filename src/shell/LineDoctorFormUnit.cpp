// SPDX-License-Identifier: GPL-3.0-or-later
#include "LineDoctorFormUnit.h"

#include "operations/LineWords.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace kpl27 {

// Builds the whole dialog from one report, which it only reads: a bold summary row with its icon,
// then one row per finding, then the buttons.
TLineDoctorForm::TLineDoctorForm(const TLineReport &report, QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("LineDoctorForm"));
    setWindowTitle(QStringLiteral("Check Connection"));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);

    Label_Summary = new QLabel(DoctorSummary(report), this);
    Label_Summary->setObjectName(QStringLiteral("Label_Summary"));
    Label_Summary->setWordWrap(true);
    Label_Summary->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QFont bold = Label_Summary->font();
    bold.setBold(true);
    Label_Summary->setFont(bold);

    auto *grid = new QGridLayout;
    // Column 1, the words, takes all spare width, so column 0 stays as narrow as the icons.
    grid->setColumnStretch(1, 1);
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(14);
    const int iconSize = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
    int row = 0;
    // The summary gets a tick when the report is clean and a warning icon otherwise.
    const bool clean = report.Clean();
    auto *cleanIcon = new QLabel(this);
    cleanIcon->setPixmap(style()->standardIcon(clean ? QStyle::SP_DialogApplyButton : QStyle::SP_MessageBoxWarning)
                             .pixmap(iconSize, iconSize));
    grid->addWidget(cleanIcon, row, 0, Qt::AlignTop);
    grid->addWidget(Label_Summary, row++, 1);
    for (const TLineFinding &finding : report.Findings) {
        const TFindingWords words = FindingWords(finding, report.Figures);
        auto *icon = new QLabel(this);
        // Findings use half the message-box icon size: a warning for a problem, an information
        // icon for anything else.
        icon->setPixmap(style()->standardIcon(finding.Problem ? QStyle::SP_MessageBoxWarning
                                                              : QStyle::SP_MessageBoxInformation)
                            .pixmap(iconSize / 2, iconSize / 2));
        auto *text = new QLabel(this);
        // Names follow the grid row, and row 0 is the summary, so the first finding is
        // Label_Finding1.
        text->setObjectName(QStringLiteral("Label_Finding%1").arg(row));
        text->setTextFormat(Qt::RichText);
        text->setWordWrap(true);
        text->setTextInteractionFlags(Qt::TextSelectableByMouse);
        // Each part is HTML-escaped because the label shows rich text; a "<" in the figures would
        // otherwise be read as markup.
        text->setText(QStringLiteral("<b>%1</b><br>%2<br><i>%3</i>")
                          .arg(words.Headline.toHtmlEscaped(), words.Figures.toHtmlEscaped(), words.Advice.toHtmlEscaped()));
        // The words stay whole for a screen reader and for a copy.
        text->setAccessibleName(words.Headline);
        text->setAccessibleDescription(words.Figures + QLatin1Char(' ') + words.Advice);
        grid->addWidget(icon, row, 0, Qt::AlignTop | Qt::AlignHCenter);
        grid->addWidget(text, row++, 1);
        Label_Findings << text;
    }

    auto *buttons = new QDialogButtonBox(this);
    Btn_CheckAgain = buttons->addButton(QStringLiteral("Check &Again"), QDialogButtonBox::ActionRole);
    Btn_CheckAgain->setObjectName(QStringLiteral("Btn_CheckAgain"));
    Btn_CheckAgain->setToolTip(QStringLiteral("Look at the line once more, for example after a wire was fixed"));
    Btn_OK = buttons->addButton(QStringLiteral("&OK"), QDialogButtonBox::AcceptRole);
    Btn_OK->setObjectName(QStringLiteral("Btn_OK"));
    Btn_OK->setDefault(true);
    // OK has the accept role, so it ends exec() with QDialog::Accepted.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    // Check Again ends exec() with CheckAgain (2), which differs from Accepted (1) and Rejected
    // (0), so the caller can tell it apart from OK.
    connect(Btn_CheckAgain, &QPushButton::clicked, this, [this] { done(CheckAgain); });

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addStretch(1);
    layout->addWidget(buttons);
    // As tall as the words need at that width.
    setMinimumWidth(520);
    // The layout is activated first so that the wrapped labels can report their height for a given
    // width.
    layout->activate();
    // When the layout has no height-for-width, the size hint's height is used instead.
    resize(600, layout->hasHeightForWidth() ? layout->totalHeightForWidth(600) : sizeHint().height());
}

}  // namespace kpl27
