target_sources(kpl27ui PRIVATE
  KPL27ConfigFrameUnit_Access.h KPL27ConfigFrameUnit_Access.cpp
)
