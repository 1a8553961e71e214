// The gmock function objects of every signature the shared mocks declare (each once: the two mocks
// share some), with their call paths, for every test program that uses one of the mocks.
#include "qevtestbed/mock_engine_event.h"
#include "qevtestbed/mock_view.h"

template class testing::internal::FunctionMocker<void(int64_t)>;
template class testing::internal::FunctionMocker<void(Halvora::QevMemberMap)>;
template class testing::internal::FunctionMocker<void(int64_t, bool, bool)>;
template class testing::internal::FunctionMocker<void()>;
template class testing::internal::FunctionMocker<void(std::string)>;
template class testing::internal::FunctionMocker<void(int)>;
template class testing::internal::FunctionMocker<void(std::string, int, int, const std::string&, const std::string&)>;
template class testing::internal::FunctionMocker<void(std::string, int)>;
template class testing::internal::FunctionMocker<void(std::string, std::string, int, int)>;
template class testing::internal::FunctionMocker<void(std::string, bool, bool)>;
template class testing::internal::FunctionMocker<void(std::string, bool)>;
template class testing::internal::FunctionMocker<void(int, std::string)>;
template class testing::internal::FunctionMocker<void(bool, int64_t, int64_t, const std::string&)>;
template class testing::internal::FunctionMocker<void(bool, bool)>;
template class testing::internal::FunctionMocker<void(bool, int64_t, std::string)>;
template class testing::internal::FunctionMocker<void(const std::string&)>;
template class testing::internal::FunctionMocker<void(const std::string&, int64_t)>;
template class testing::internal::FunctionMocker<void(const std::string&, const std::string&, const std::string&, const std::string&)>;
template class testing::internal::FunctionMocker<void(const std::string&, const std::string&, int)>;
template class testing::internal::FunctionMocker<void(int64_t, const std::string&)>;
template class testing::internal::FunctionMocker<void(const std::string&, int)>;
template class testing::internal::FunctionMocker<void(int, int64_t, const std::string&)>;
template class testing::internal::FunctionMocker<void(int64_t, int64_t, int, const std::string&)>;
template class testing::internal::FunctionMocker<void(int, const std::string&, int64_t, const std::string&)>;
template class testing::internal::FunctionMocker<void(bool, const std::string&)>;
template class testing::internal::FunctionMocker<void(const std::string&, const std::string&, const std::string&, const std::string&, const std::string&, const std::string&, const std::string&)>;
template class testing::internal::FunctionMocker<void(const std::string&, const std::string&, int, const std::string&, int64_t, int64_t, const std::string&, const std::string&)>;
template class testing::internal::FunctionMocker<void(int, int64_t, int64_t, const std::string&, const std::string&)>;
template class testing::internal::FunctionMocker<void(const std::string&, int64_t, const std::string&)>;
template class testing::internal::FunctionMocker<void(const std::string&, const std::string&, const std::string&, const std::string&, const std::string&)>;
template class testing::internal::FunctionMocker<void(const std::string&, const std::string&)>;
template class testing::internal::FunctionMocker<void(bool)>;
template class testing::internal::FunctionMocker<void(const std::string&, const std::string&, const std::string&)>;
template class testing::internal::FunctionMocker<void(int, int)>;
template class testing::internal::FunctionMocker<void(const uint64_t*, int)>;
template class testing::internal::FunctionMocker<void(uint64_t, int, int)>;
template class testing::internal::FunctionMocker<void(uint64_t, int)>;
template class testing::internal::FunctionMocker<void(int, const std::string&, int)>;
template class testing::internal::FunctionMocker<void(const std::string&, int, int)>;
template class testing::internal::FunctionMocker<void(uint64_t, const uint8_t*, int)>;
template class testing::internal::FunctionMocker<void(const orvortc::NetworkQualityEntry*, int)>;
template class testing::internal::FunctionMocker<void(const orvortc::MeetingMediaStats*)>;
template class testing::internal::FunctionMocker<void(const orvortc::AudioLevelEntry*, int)>;
template class testing::internal::FunctionMocker<void(const std::string&, uint64_t, const std::string&)>;
template class testing::internal::FunctionMocker<void(ScreenCaptureRegion)>;
