#include "Reports.h"

#include "KPL27ConfigFrameUnit.h"

namespace kpl27 {

void ShowConfigurationSheet(TDefDeviceWorkFrame &frame)
{
    frame.StoreParameters();
}

}  // namespace kpl27
