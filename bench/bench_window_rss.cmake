# The minimal window is this program itself: only Qt Widgets, no layer of ours.
set_property(TARGET bench_window_rss PROPERTY LINK_LIBRARIES Qt6::Widgets)
