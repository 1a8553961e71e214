// The share-source chooser and the share viewer's bar as the main window's children (the bar also
// for the second screen), and the sharer's toolbar as the main toolbar's: RegisterShareViews
// installs their creators, the chooser's part of the API's document seam and the presentation
// watcher's creator. Called by InitSDK beside the other views.
//
// Threading: UI thread, at SDK start.
#pragma once

void RegisterShareViews();
