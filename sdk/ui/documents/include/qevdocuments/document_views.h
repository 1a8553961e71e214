// Hands the document subsystem to the API object: the store, the downloads and the page-command
// helper behind the API's document seam, reporting through the API object while it exists.
// Called by InitSDK beside the other components' registrations; nothing is created before the
// first document call.
#pragma once

void RegisterDocumentViews();
