// Reading the pages' JSON without exceptions: a member of the wrong type counts as absent, and a
// root that is no object has no members. The page actions read their parameters through these.
#pragma once

#include <json/json.h>

#include <string>

namespace client::page_json {

// jsoncpp's reader with comments kept; false for text that does not parse (also too deep).
bool Parse(const std::string& text, Json::Value* root);
// The member when `object` is an object that has it, else null.
const Json::Value& Member(const Json::Value& object, const char* name);
// Text members: only strings count.
std::string Text(const Json::Value& object, const char* name);
// Integer members: only integers within int's range count.
int Int(const Json::Value& object, const char* name, int absent = 0);
bool Bool(const Json::Value& object, const char* name, bool absent = false);


// Members named like a secret (password, secret, token, key; any case): their values in the log.
bool IsSecretName(const std::string& name);
// The page's parameter text as a log line shows it: JSON with every secret-named member's value
// (at any depth) replaced by "***", in a JSON string's text too; other text as it came, unless a
// secret's name shows in it: then "<not JSON, N bytes>" (or "<a string naming a secret, N bytes>").
std::string MaskedForLog(const std::string& text);

}  // namespace client::page_json
