// The SDK event gmock's constructor, destructor and vtable, and its nice and strict forms, compiled
// once for every test program that makes one.
#include "qevtestbed/mock_engine_event.h"

MockMeetingEngineEvent::MockMeetingEngineEvent() = default;
MockMeetingEngineEvent::~MockMeetingEngineEvent() = default;

template class testing::NiceMock<MockMeetingEngineEvent>;
template class testing::StrictMock<MockMeetingEngineEvent>;
