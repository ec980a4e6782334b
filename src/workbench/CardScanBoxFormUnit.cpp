// SPDX-License-Identifier: GPL-3.0-or-later
#include "CardScanBoxFormUnit.h"

#include "KPL27ConfigFrameUnit.h"
#include "AccessControlPage.h"
#include "ui/UtilityUnit.h"

#include <QPointer>
#include <QTimer>

namespace kpl27 {

TCardScanBoxForm::TCardScanBoxForm(TAccessControlPage *page, QWidget *owner) : TBaseBoxForm(owner), FPage(page)
{
    ScanTimer = new QTimer(this);
    ScanTimer->setObjectName(QStringLiteral("ScanTimer"));
    ScanTimer->setInterval(200);
    connect(ScanTimer, &QTimer::timeout, this, [this] { RunGuarded([this] { ScanTimerTimer(); }); });
}

void TCardScanBoxForm::showEvent(QShowEvent *event)
{
    TBaseBoxForm::showEvent(event);
    if (ScanTimer->isActive() || FResetPending)
        return;
    if (!FPage->Frame()->DeviceLinked()) {
        ScanTimer->start();
        return;
    }
    // The reader forgets its last card, then the polls begin (also when the
    // station did not confirm). The dialog does not wait for it.
    FResetPending = true;
    QPointer<TCardScanBoxForm> self(this);
    FPage->StartResetCardScan([self] {
        if (!self)
            return;
        self->FResetPending = false;
        if (self->isVisible())
            self->ScanTimer->start();
    });
}

void TCardScanBoxForm::hideEvent(QHideEvent *event)
{
    ScanTimer->stop();
    TBaseBoxForm::hideEvent(event);
}

void TCardScanBoxForm::ScanTimerTimer()
{
    FPage->CardScanTick(
        ScanTimer, [this](const QString &cardNo) { CardRead(cardNo); }, [this] { return isVisible(); });
}

}  // namespace kpl27
