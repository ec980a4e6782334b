#include "KPL27ConfigFrameUnit_NameList.h"

#include "KPL27ConfigFrameUnit.h"

namespace kpl27 {

TNameListPage::TNameListPage(TDefDeviceWorkFrame *frame) : QWidget(frame), FFrame(frame)
{
    setObjectName(QStringLiteral("Page_NameList"));
}

void TNameListPage::ShowNameList() {}
void TNameListPage::StoreNameList() {}

void TNameListPage::UploadNameList()
{
    FFrame->ProgressStep(36);
}

QString TNameListPage::PanelStr() const
{
    return QStringLiteral("0000000000");
}

}  // namespace kpl27
