// Identifiers of annotation boards: "orvo-annotation-share-<user>" over a user's shared screen and
// "orvo-annotation-video-<user>-<stream>" over a video stream; any other id is an ordinary
// whiteboard. The parsers accept what the checked conversions accept (leading blanks, a sign,
// trailing text), so "orvo-annotation-share-12x" names user 12.
//
// Threading: plain functions without state; any thread.
#pragma once

#include <cstdint>
#include <string>

constexpr std::size_t kMaxAnnotationIdLength = 128;

std::string makeAnnotationId(uint64_t userId, int32_t streamId, bool isShare);
bool isAnnotationId(const std::string& id);
bool parseShareAnnotationId(const std::string& id, uint64_t& userId);
bool parseVideoAnnotationId(const std::string& id, uint64_t& userId, int32_t& streamId);

// Checked decimal conversions: the output is set to 0 first; a failure prints one "+++++ " line
// to standard output and answers false.
bool std_stoi(const std::string& text, int32_t& value);
bool std_stoull(const std::string& text, uint64_t& value);
