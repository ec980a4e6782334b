#include "KPL27ConfigFrameUnit_NameList.h"

#include "KPL27ConfigFrameUnit.h"
#include "data/TableDefs.h"

namespace kpl27 {

TNameListPage::TNameListPage(TDefDeviceWorkFrame *frame) : QWidget(frame), FFrame(frame)
{
    setObjectName(QStringLiteral("Page_NameList"));
    Query_NameList = new TMyADODataset(QStringLiteral("Query_NameList"), this);
    DefineQuery_NameList(*Query_NameList);
    Query_NameList->CreateDataSet();
    for (int a = 1; a <= 32; ++a) {
        Query_NameList->Insert();
        Query_NameList->FieldByName(QStringLiteral("Address")).SetAsString(QStringLiteral("%1").arg(a, 2, 10, QLatin1Char('0')));
        Query_NameList->FieldByName(QStringLiteral("FDDip")).SetAsString(QString::number(a));
        Query_NameList->FieldByName(QStringLiteral("BtnIndex")).SetAsInteger(-1);
        Query_NameList->FieldByName(QStringLiteral("BtnPos")).SetAsString(QStringLiteral("-1"));
        Query_NameList->Post();
    }
    Query_NameList->First();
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
