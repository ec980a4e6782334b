#include "CardScanBoxFormUnit.h"

#include "KPL27ConfigFrameUnit.h"
#include "KPL27ConfigFrameUnit_Access.h"
#include "shell/UtilityUnit.h"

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
    if (ScanTimer->isActive())
        return;
    RunGuarded([this] {
        if (FPage->Frame()->DeviceLinked())
            FPage->ResetCardScan();
    });
    ScanTimer->start();
}

void TCardScanBoxForm::hideEvent(QHideEvent *event)
{
    ScanTimer->stop();
    TBaseBoxForm::hideEvent(event);
}

void TCardScanBoxForm::ScanTimerTimer()
{
    FPage->CardScanTick(ScanTimer, [this](const QString &cardNo) { CardRead(cardNo); });
}

}  // namespace kpl27
