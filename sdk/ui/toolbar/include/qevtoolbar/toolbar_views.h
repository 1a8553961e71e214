// Installs the creators of the toolbars this library makes, by kind, for the main meeting window.
#pragma once

void RegisterToolbarViews();
