// Installs the creators of the member and chat panel (the side panel and the pop-out panel) for
// the main meeting window, called at SDK start.
#pragma once

#include <memory>

class qevMeetingMainWidget;
class qevMembersHost;

void RegisterMemberPanels();
// The panel's view of the main meeting window.
std::shared_ptr<qevMembersHost> MakeMembersHost(qevMeetingMainWidget* main);
