/*
 * Builds the Trace page as a child widget of the device frame; LeavePage never refuses to let the
 * page be left.
 */
#include "KPL27ConfigFrameUnit_Trace.h"

#include "KPL27ConfigFrameUnit.h"

namespace kpl27 {

TTracePage::TTracePage(TDefDeviceWorkFrame *frame) : QWidget(frame), FFrame(frame)
{
    setObjectName(QStringLiteral("Page_Trace"));
}

bool TTracePage::LeavePage() { return true; }

}  // namespace kpl27
