// The cJSON functions that the library exports to its callers (it does not call them itself).
// Each forwards to the system's cJSON library; the declarations come from its header, so the
// signatures cannot drift. Written from the header's list of public functions.
#include <dlfcn.h>

#include <cjson/cJSON.h>

namespace {

void* CjsonLibrary() {
  static void* handle = dlopen("libcjson.so.1", RTLD_NOW | RTLD_LOCAL);
  return handle;
}

template <typename F>
F Resolve(const char* name) {
  void* lib = CjsonLibrary();
  return lib ? reinterpret_cast<F>(dlsym(lib, name)) : nullptr;
}

}  // namespace

#define QEV_CJSON_FORWARD(name) static const auto fn = Resolve<decltype(&name)>(#name)

CJSON_PUBLIC(const char*) cJSON_Version(void) {
  QEV_CJSON_FORWARD(cJSON_Version);
  return fn ? fn() : decltype(fn()){};
}

CJSON_PUBLIC(void) cJSON_InitHooks(cJSON_Hooks* hooks) {
  QEV_CJSON_FORWARD(cJSON_InitHooks);
  if (fn) fn(hooks);
}

CJSON_PUBLIC(cJSON *) cJSON_Parse(const char *value) {
  QEV_CJSON_FORWARD(cJSON_Parse);
  return fn ? fn(value) : decltype(fn(value)){};
}

CJSON_PUBLIC(cJSON *) cJSON_ParseWithLength(const char *value, size_t buffer_length) {
  QEV_CJSON_FORWARD(cJSON_ParseWithLength);
  return fn ? fn(value, buffer_length) : decltype(fn(value, buffer_length)){};
}

CJSON_PUBLIC(cJSON *) cJSON_ParseWithOpts(const char *value, const char **return_parse_end, cJSON_bool require_null_terminated) {
  QEV_CJSON_FORWARD(cJSON_ParseWithOpts);
  return fn ? fn(value, return_parse_end, require_null_terminated) : decltype(fn(value, return_parse_end, require_null_terminated)){};
}

CJSON_PUBLIC(cJSON *) cJSON_ParseWithLengthOpts(const char *value, size_t buffer_length, const char **return_parse_end, cJSON_bool require_null_terminated) {
  QEV_CJSON_FORWARD(cJSON_ParseWithLengthOpts);
  return fn ? fn(value, buffer_length, return_parse_end, require_null_terminated) : decltype(fn(value, buffer_length, return_parse_end, require_null_terminated)){};
}

CJSON_PUBLIC(char *) cJSON_Print(const cJSON *item) {
  QEV_CJSON_FORWARD(cJSON_Print);
  return fn ? fn(item) : decltype(fn(item)){};
}

CJSON_PUBLIC(char *) cJSON_PrintUnformatted(const cJSON *item) {
  QEV_CJSON_FORWARD(cJSON_PrintUnformatted);
  return fn ? fn(item) : decltype(fn(item)){};
}

CJSON_PUBLIC(char *) cJSON_PrintBuffered(const cJSON *item, int prebuffer, cJSON_bool fmt) {
  QEV_CJSON_FORWARD(cJSON_PrintBuffered);
  return fn ? fn(item, prebuffer, fmt) : decltype(fn(item, prebuffer, fmt)){};
}

CJSON_PUBLIC(cJSON_bool) cJSON_PrintPreallocated(cJSON *item, char *buffer, const int length, const cJSON_bool format) {
  QEV_CJSON_FORWARD(cJSON_PrintPreallocated);
  return fn ? fn(item, buffer, length, format) : decltype(fn(item, buffer, length, format)){};
}

CJSON_PUBLIC(void) cJSON_Delete(cJSON *item) {
  QEV_CJSON_FORWARD(cJSON_Delete);
  if (fn) fn(item);
}

CJSON_PUBLIC(int) cJSON_GetArraySize(const cJSON *array) {
  QEV_CJSON_FORWARD(cJSON_GetArraySize);
  return fn ? fn(array) : decltype(fn(array)){};
}

CJSON_PUBLIC(cJSON *) cJSON_GetArrayItem(const cJSON *array, int index) {
  QEV_CJSON_FORWARD(cJSON_GetArrayItem);
  return fn ? fn(array, index) : decltype(fn(array, index)){};
}

CJSON_PUBLIC(cJSON *) cJSON_GetObjectItem(const cJSON * const object, const char * const string) {
  QEV_CJSON_FORWARD(cJSON_GetObjectItem);
  return fn ? fn(object, string) : decltype(fn(object, string)){};
}

CJSON_PUBLIC(cJSON *) cJSON_GetObjectItemCaseSensitive(const cJSON * const object, const char * const string) {
  QEV_CJSON_FORWARD(cJSON_GetObjectItemCaseSensitive);
  return fn ? fn(object, string) : decltype(fn(object, string)){};
}

CJSON_PUBLIC(cJSON_bool) cJSON_HasObjectItem(const cJSON *object, const char *string) {
  QEV_CJSON_FORWARD(cJSON_HasObjectItem);
  return fn ? fn(object, string) : decltype(fn(object, string)){};
}

CJSON_PUBLIC(const char *) cJSON_GetErrorPtr(void) {
  QEV_CJSON_FORWARD(cJSON_GetErrorPtr);
  return fn ? fn() : decltype(fn()){};
}

CJSON_PUBLIC(char *) cJSON_GetStringValue(const cJSON * const item) {
  QEV_CJSON_FORWARD(cJSON_GetStringValue);
  return fn ? fn(item) : decltype(fn(item)){};
}

CJSON_PUBLIC(double) cJSON_GetNumberValue(const cJSON * const item) {
  QEV_CJSON_FORWARD(cJSON_GetNumberValue);
  return fn ? fn(item) : decltype(fn(item)){};
}

CJSON_PUBLIC(cJSON_bool) cJSON_IsInvalid(const cJSON * const item) {
  QEV_CJSON_FORWARD(cJSON_IsInvalid);
  return fn ? fn(item) : decltype(fn(item)){};
}

CJSON_PUBLIC(cJSON_bool) cJSON_IsFalse(const cJSON * const item) {
  QEV_CJSON_FORWARD(cJSON_IsFalse);
  return fn ? fn(item) : decltype(fn(item)){};
}

CJSON_PUBLIC(cJSON_bool) cJSON_IsTrue(const cJSON * const item) {
  QEV_CJSON_FORWARD(cJSON_IsTrue);
  return fn ? fn(item) : decltype(fn(item)){};
}

CJSON_PUBLIC(cJSON_bool) cJSON_IsBool(const cJSON * const item) {
  QEV_CJSON_FORWARD(cJSON_IsBool);
  return fn ? fn(item) : decltype(fn(item)){};
}

CJSON_PUBLIC(cJSON_bool) cJSON_IsNull(const cJSON * const item) {
  QEV_CJSON_FORWARD(cJSON_IsNull);
  return fn ? fn(item) : decltype(fn(item)){};
}

CJSON_PUBLIC(cJSON_bool) cJSON_IsNumber(const cJSON * const item) {
  QEV_CJSON_FORWARD(cJSON_IsNumber);
  return fn ? fn(item) : decltype(fn(item)){};
}

CJSON_PUBLIC(cJSON_bool) cJSON_IsString(const cJSON * const item) {
  QEV_CJSON_FORWARD(cJSON_IsString);
  return fn ? fn(item) : decltype(fn(item)){};
}

CJSON_PUBLIC(cJSON_bool) cJSON_IsArray(const cJSON * const item) {
  QEV_CJSON_FORWARD(cJSON_IsArray);
  return fn ? fn(item) : decltype(fn(item)){};
}

CJSON_PUBLIC(cJSON_bool) cJSON_IsObject(const cJSON * const item) {
  QEV_CJSON_FORWARD(cJSON_IsObject);
  return fn ? fn(item) : decltype(fn(item)){};
}

CJSON_PUBLIC(cJSON_bool) cJSON_IsRaw(const cJSON * const item) {
  QEV_CJSON_FORWARD(cJSON_IsRaw);
  return fn ? fn(item) : decltype(fn(item)){};
}

CJSON_PUBLIC(cJSON *) cJSON_CreateNull(void) {
  QEV_CJSON_FORWARD(cJSON_CreateNull);
  return fn ? fn() : decltype(fn()){};
}

CJSON_PUBLIC(cJSON *) cJSON_CreateTrue(void) {
  QEV_CJSON_FORWARD(cJSON_CreateTrue);
  return fn ? fn() : decltype(fn()){};
}

CJSON_PUBLIC(cJSON *) cJSON_CreateFalse(void) {
  QEV_CJSON_FORWARD(cJSON_CreateFalse);
  return fn ? fn() : decltype(fn()){};
}

CJSON_PUBLIC(cJSON *) cJSON_CreateBool(cJSON_bool boolean) {
  QEV_CJSON_FORWARD(cJSON_CreateBool);
  return fn ? fn(boolean) : decltype(fn(boolean)){};
}

CJSON_PUBLIC(cJSON *) cJSON_CreateNumber(double num) {
  QEV_CJSON_FORWARD(cJSON_CreateNumber);
  return fn ? fn(num) : decltype(fn(num)){};
}

CJSON_PUBLIC(cJSON *) cJSON_CreateString(const char *string) {
  QEV_CJSON_FORWARD(cJSON_CreateString);
  return fn ? fn(string) : decltype(fn(string)){};
}

CJSON_PUBLIC(cJSON *) cJSON_CreateRaw(const char *raw) {
  QEV_CJSON_FORWARD(cJSON_CreateRaw);
  return fn ? fn(raw) : decltype(fn(raw)){};
}

CJSON_PUBLIC(cJSON *) cJSON_CreateArray(void) {
  QEV_CJSON_FORWARD(cJSON_CreateArray);
  return fn ? fn() : decltype(fn()){};
}

CJSON_PUBLIC(cJSON *) cJSON_CreateObject(void) {
  QEV_CJSON_FORWARD(cJSON_CreateObject);
  return fn ? fn() : decltype(fn()){};
}

CJSON_PUBLIC(cJSON *) cJSON_CreateStringReference(const char *string) {
  QEV_CJSON_FORWARD(cJSON_CreateStringReference);
  return fn ? fn(string) : decltype(fn(string)){};
}

CJSON_PUBLIC(cJSON *) cJSON_CreateObjectReference(const cJSON *child) {
  QEV_CJSON_FORWARD(cJSON_CreateObjectReference);
  return fn ? fn(child) : decltype(fn(child)){};
}

CJSON_PUBLIC(cJSON *) cJSON_CreateArrayReference(const cJSON *child) {
  QEV_CJSON_FORWARD(cJSON_CreateArrayReference);
  return fn ? fn(child) : decltype(fn(child)){};
}

CJSON_PUBLIC(cJSON *) cJSON_CreateIntArray(const int *numbers, int count) {
  QEV_CJSON_FORWARD(cJSON_CreateIntArray);
  return fn ? fn(numbers, count) : decltype(fn(numbers, count)){};
}

CJSON_PUBLIC(cJSON *) cJSON_CreateFloatArray(const float *numbers, int count) {
  QEV_CJSON_FORWARD(cJSON_CreateFloatArray);
  return fn ? fn(numbers, count) : decltype(fn(numbers, count)){};
}

CJSON_PUBLIC(cJSON *) cJSON_CreateDoubleArray(const double *numbers, int count) {
  QEV_CJSON_FORWARD(cJSON_CreateDoubleArray);
  return fn ? fn(numbers, count) : decltype(fn(numbers, count)){};
}

CJSON_PUBLIC(cJSON *) cJSON_CreateStringArray(const char *const *strings, int count) {
  QEV_CJSON_FORWARD(cJSON_CreateStringArray);
  return fn ? fn(strings, count) : decltype(fn(strings, count)){};
}

CJSON_PUBLIC(cJSON_bool) cJSON_AddItemToArray(cJSON *array, cJSON *item) {
  QEV_CJSON_FORWARD(cJSON_AddItemToArray);
  return fn ? fn(array, item) : decltype(fn(array, item)){};
}

CJSON_PUBLIC(cJSON_bool) cJSON_AddItemToObject(cJSON *object, const char *string, cJSON *item) {
  QEV_CJSON_FORWARD(cJSON_AddItemToObject);
  return fn ? fn(object, string, item) : decltype(fn(object, string, item)){};
}

CJSON_PUBLIC(cJSON_bool) cJSON_AddItemToObjectCS(cJSON *object, const char *string, cJSON *item) {
  QEV_CJSON_FORWARD(cJSON_AddItemToObjectCS);
  return fn ? fn(object, string, item) : decltype(fn(object, string, item)){};
}

CJSON_PUBLIC(cJSON_bool) cJSON_AddItemReferenceToArray(cJSON *array, cJSON *item) {
  QEV_CJSON_FORWARD(cJSON_AddItemReferenceToArray);
  return fn ? fn(array, item) : decltype(fn(array, item)){};
}

CJSON_PUBLIC(cJSON_bool) cJSON_AddItemReferenceToObject(cJSON *object, const char *string, cJSON *item) {
  QEV_CJSON_FORWARD(cJSON_AddItemReferenceToObject);
  return fn ? fn(object, string, item) : decltype(fn(object, string, item)){};
}

CJSON_PUBLIC(cJSON *) cJSON_DetachItemViaPointer(cJSON *parent, cJSON * const item) {
  QEV_CJSON_FORWARD(cJSON_DetachItemViaPointer);
  return fn ? fn(parent, item) : decltype(fn(parent, item)){};
}

CJSON_PUBLIC(cJSON *) cJSON_DetachItemFromArray(cJSON *array, int which) {
  QEV_CJSON_FORWARD(cJSON_DetachItemFromArray);
  return fn ? fn(array, which) : decltype(fn(array, which)){};
}

CJSON_PUBLIC(void) cJSON_DeleteItemFromArray(cJSON *array, int which) {
  QEV_CJSON_FORWARD(cJSON_DeleteItemFromArray);
  if (fn) fn(array, which);
}

CJSON_PUBLIC(cJSON *) cJSON_DetachItemFromObject(cJSON *object, const char *string) {
  QEV_CJSON_FORWARD(cJSON_DetachItemFromObject);
  return fn ? fn(object, string) : decltype(fn(object, string)){};
}

CJSON_PUBLIC(cJSON *) cJSON_DetachItemFromObjectCaseSensitive(cJSON *object, const char *string) {
  QEV_CJSON_FORWARD(cJSON_DetachItemFromObjectCaseSensitive);
  return fn ? fn(object, string) : decltype(fn(object, string)){};
}

CJSON_PUBLIC(void) cJSON_DeleteItemFromObject(cJSON *object, const char *string) {
  QEV_CJSON_FORWARD(cJSON_DeleteItemFromObject);
  if (fn) fn(object, string);
}

CJSON_PUBLIC(void) cJSON_DeleteItemFromObjectCaseSensitive(cJSON *object, const char *string) {
  QEV_CJSON_FORWARD(cJSON_DeleteItemFromObjectCaseSensitive);
  if (fn) fn(object, string);
}

CJSON_PUBLIC(cJSON_bool) cJSON_InsertItemInArray(cJSON *array, int which, cJSON *newitem) {
  QEV_CJSON_FORWARD(cJSON_InsertItemInArray);
  return fn ? fn(array, which, newitem) : decltype(fn(array, which, newitem)){};
}

CJSON_PUBLIC(cJSON_bool) cJSON_ReplaceItemViaPointer(cJSON * const parent, cJSON * const item, cJSON * replacement) {
  QEV_CJSON_FORWARD(cJSON_ReplaceItemViaPointer);
  return fn ? fn(parent, item, replacement) : decltype(fn(parent, item, replacement)){};
}

CJSON_PUBLIC(cJSON_bool) cJSON_ReplaceItemInArray(cJSON *array, int which, cJSON *newitem) {
  QEV_CJSON_FORWARD(cJSON_ReplaceItemInArray);
  return fn ? fn(array, which, newitem) : decltype(fn(array, which, newitem)){};
}

CJSON_PUBLIC(cJSON_bool) cJSON_ReplaceItemInObject(cJSON *object,const char *string,cJSON *newitem) {
  QEV_CJSON_FORWARD(cJSON_ReplaceItemInObject);
  return fn ? fn(object, string, newitem) : decltype(fn(object, string, newitem)){};
}

CJSON_PUBLIC(cJSON_bool) cJSON_ReplaceItemInObjectCaseSensitive(cJSON *object,const char *string,cJSON *newitem) {
  QEV_CJSON_FORWARD(cJSON_ReplaceItemInObjectCaseSensitive);
  return fn ? fn(object, string, newitem) : decltype(fn(object, string, newitem)){};
}

CJSON_PUBLIC(cJSON *) cJSON_Duplicate(const cJSON *item, cJSON_bool recurse) {
  QEV_CJSON_FORWARD(cJSON_Duplicate);
  return fn ? fn(item, recurse) : decltype(fn(item, recurse)){};
}

CJSON_PUBLIC(cJSON_bool) cJSON_Compare(const cJSON * const a, const cJSON * const b, const cJSON_bool case_sensitive) {
  QEV_CJSON_FORWARD(cJSON_Compare);
  return fn ? fn(a, b, case_sensitive) : decltype(fn(a, b, case_sensitive)){};
}

CJSON_PUBLIC(void) cJSON_Minify(char *json) {
  QEV_CJSON_FORWARD(cJSON_Minify);
  if (fn) fn(json);
}

CJSON_PUBLIC(cJSON*) cJSON_AddNullToObject(cJSON * const object, const char * const name) {
  QEV_CJSON_FORWARD(cJSON_AddNullToObject);
  return fn ? fn(object, name) : decltype(fn(object, name)){};
}

CJSON_PUBLIC(cJSON*) cJSON_AddTrueToObject(cJSON * const object, const char * const name) {
  QEV_CJSON_FORWARD(cJSON_AddTrueToObject);
  return fn ? fn(object, name) : decltype(fn(object, name)){};
}

CJSON_PUBLIC(cJSON*) cJSON_AddFalseToObject(cJSON * const object, const char * const name) {
  QEV_CJSON_FORWARD(cJSON_AddFalseToObject);
  return fn ? fn(object, name) : decltype(fn(object, name)){};
}

CJSON_PUBLIC(cJSON*) cJSON_AddBoolToObject(cJSON * const object, const char * const name, const cJSON_bool boolean) {
  QEV_CJSON_FORWARD(cJSON_AddBoolToObject);
  return fn ? fn(object, name, boolean) : decltype(fn(object, name, boolean)){};
}

CJSON_PUBLIC(cJSON*) cJSON_AddNumberToObject(cJSON * const object, const char * const name, const double number) {
  QEV_CJSON_FORWARD(cJSON_AddNumberToObject);
  return fn ? fn(object, name, number) : decltype(fn(object, name, number)){};
}

CJSON_PUBLIC(cJSON*) cJSON_AddStringToObject(cJSON * const object, const char * const name, const char * const string) {
  QEV_CJSON_FORWARD(cJSON_AddStringToObject);
  return fn ? fn(object, name, string) : decltype(fn(object, name, string)){};
}

CJSON_PUBLIC(cJSON*) cJSON_AddRawToObject(cJSON * const object, const char * const name, const char * const raw) {
  QEV_CJSON_FORWARD(cJSON_AddRawToObject);
  return fn ? fn(object, name, raw) : decltype(fn(object, name, raw)){};
}

CJSON_PUBLIC(cJSON*) cJSON_AddObjectToObject(cJSON * const object, const char * const name) {
  QEV_CJSON_FORWARD(cJSON_AddObjectToObject);
  return fn ? fn(object, name) : decltype(fn(object, name)){};
}

CJSON_PUBLIC(cJSON*) cJSON_AddArrayToObject(cJSON * const object, const char * const name) {
  QEV_CJSON_FORWARD(cJSON_AddArrayToObject);
  return fn ? fn(object, name) : decltype(fn(object, name)){};
}

CJSON_PUBLIC(double) cJSON_SetNumberHelper(cJSON *object, double number) {
  QEV_CJSON_FORWARD(cJSON_SetNumberHelper);
  return fn ? fn(object, number) : decltype(fn(object, number)){};
}

CJSON_PUBLIC(char*) cJSON_SetValuestring(cJSON *object, const char *valuestring) {
  QEV_CJSON_FORWARD(cJSON_SetValuestring);
  return fn ? fn(object, valuestring) : decltype(fn(object, valuestring)){};
}

CJSON_PUBLIC(void *) cJSON_malloc(size_t size) {
  QEV_CJSON_FORWARD(cJSON_malloc);
  return fn ? fn(size) : decltype(fn(size)){};
}

CJSON_PUBLIC(void) cJSON_free(void *object) {
  QEV_CJSON_FORWARD(cJSON_free);
  if (fn) fn(object);
}
