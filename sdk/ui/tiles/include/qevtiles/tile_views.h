// The tile windows as children of the main meeting window: RegisterTileViews installs the creators
// of the compact window, the tabbed frames, the speaker tip and the raised-hands list, and the
// tiles' controls in the frame's table. Called at SDK start.
//
// Threading: UI thread.
#pragma once

#include <memory>

#include "qevtiles/tiles_host.h"

class qevMeetingMainWidget;

// What the tile windows ask of the main meeting window, answered by it.
std::shared_ptr<qevTilesHost> MakeTilesHost(qevMeetingMainWidget* main);

void RegisterTileViews();
