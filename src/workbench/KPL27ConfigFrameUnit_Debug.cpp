/*
 * Creates the Debug page as a child widget of the work frame and keeps a pointer to that frame.
 */
#include "KPL27ConfigFrameUnit_Debug.h"

#include "KPL27ConfigFrameUnit.h"

namespace kpl27 {

TDebugPage::TDebugPage(TDefDeviceWorkFrame *frame) : QWidget(frame), FFrame(frame)
{
    setObjectName(QStringLiteral("Page_Debug"));
}

}  // namespace kpl27
