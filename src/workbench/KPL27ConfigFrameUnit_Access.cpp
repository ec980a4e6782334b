#include "KPL27ConfigFrameUnit_Access.h"

#include "KPL27ConfigFrameUnit.h"

namespace kpl27 {

TAccessControlPage::TAccessControlPage(TDefDeviceWorkFrame *frame) : QWidget(frame), FFrame(frame)
{
    setObjectName(QStringLiteral("Page_AccessControl"));
}

bool TAccessControlPage::QuerySaveAccessFile() { return true; }
void TAccessControlPage::PageShown() {}
void TAccessControlPage::CloseDown() {}

}  // namespace kpl27
