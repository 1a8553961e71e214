// The share-source chooser as the main window's child: RegisterShareViews installs its creator,
// the chooser's part of the API's document seam and the presentation watcher's creator. Called by
// InitSDK beside the other views.
//
// Threading: UI thread, at SDK start.
#pragma once

void RegisterShareViews();
