// SPDX-License-Identifier: GPL-3.0-or-later
#include "BaseBoxFormUnit.h"

#include "UtilityUnit.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace kpl27 {

TBaseBoxForm::TBaseBoxForm(QWidget *parent) : QDialog(parent)
{
    // The context-help "?" button is removed from the title bar.
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    setModal(true);
    auto *root = new QVBoxLayout(this);
    BKPanel = new QWidget(this);
    BKPanel->setObjectName(QStringLiteral("BKPanel"));
    // With stretch 1 the panel takes all extra height, so the button row stays at the bottom;
    // subclasses lay out their own controls inside BKPanel.
    root->addWidget(BKPanel, 1);
    ButtonRow = new QHBoxLayout;
    ButtonRow->addStretch(1);
    Btn_OK = new QPushButton(QStringLiteral("&OK"), this);
    Btn_OK->setObjectName(QStringLiteral("Btn_OK"));
    // As the default button, OK is triggered by Enter.
    Btn_OK->setDefault(true);
    Btn_Cancel = new QPushButton(QStringLiteral("&Cancel"), this);
    Btn_Cancel->setObjectName(QStringLiteral("Btn_Cancel"));
    ButtonRow->addWidget(Btn_OK);
    ButtonRow->addWidget(Btn_Cancel);
    root->addLayout(ButtonRow);
    // OK runs through RunGuarded: if the override aborts, for example through ShowErrorAndAbort,
    // accept() is never reached and the dialog stays open.
    connect(Btn_OK, &QPushButton::clicked, this, [this] { RunGuarded([this] { Btn_OKClick(); }); });
    connect(Btn_Cancel, &QPushButton::clicked, this, &QDialog::reject);
}

}  // namespace kpl27
