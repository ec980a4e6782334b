target_sources(kpl27ui PRIVATE
  KPL27ConfigFrameUnit_NameList.h KPL27ConfigFrameUnit_NameList.cpp
)
