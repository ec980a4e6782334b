target_sources(kpl27ui PRIVATE
  KPL27ConfigFrameUnit_Debug.h KPL27ConfigFrameUnit_Debug.cpp
  KPL27ConfigFrameUnit_Trace.h KPL27ConfigFrameUnit_Trace.cpp
  OnlineStateArt.h OnlineStateArt.cpp
  Reports.h Reports.cpp
  ReportLists.cpp
  ConfigurationSheet.cpp
)
