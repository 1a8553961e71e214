# One line per fuzz target: its name and the libraries it needs.
qev_fuzz_target(fatfs DEPS platform_fatfs)
qev_fuzz_target(ipc_channel DEPS sharehost_ipc)
qev_fuzz_target(host_records DEPS sharehost_ipc)
qev_fuzz_target(log_chunks DEPS sharehost_ipc)
qev_fuzz_target(capture_host_commands DEPS sharehost_host)
qev_fuzz_target(input_host_commands DEPS inputhost)
qev_fuzz_target(sdk_config_files DEPS sdk_foundation)
qev_fuzz_target(sdk_language DEPS sdk_foundation)
qev_fuzz_target(zip_names DEPS common_helpers)
qev_fuzz_target(app_config DEPS app_services)
qev_fuzz_target(network_address DEPS commonmodules_src_platform_network)
qev_fuzz_target(network_dns DEPS commonmodules_src_platform_network)
qev_fuzz_target(network_proxy DEPS commonmodules_src_platform_network)
qev_fuzz_target(ukey_key_answers DEPS ukey)
qev_fuzz_target(ukey_item_store DEPS ukey NEEDS SKF_usb)
set(wb_support ${PROJECT_SOURCE_DIR}/whiteboard/controller/tests/support)
qev_fuzz_target(whiteboard_messages DEPS whiteboard_controller stb
                SOURCES whiteboard_messages/whiteboard_messages.cpp ${wb_support}/WbTestDoubles.cpp)
qev_fuzz_target(whiteboard_records DEPS whiteboard_controller stb
                SOURCES whiteboard_records/whiteboard_records.cpp ${wb_support}/WbTestDoubles.cpp)
qev_fuzz_target(download_content_range DEPS sdk_foundation_download)
qev_fuzz_target(transcoder_job DEPS transcoder_media)
qev_fuzz_target(whiteboard_drawing_exif DEPS whiteboard_drawing_exif)
qev_fuzz_target(whiteboard_engine_resources DEPS whiteboard_engine_resources stb)
qev_fuzz_target(whiteboard_drawing_text DEPS whiteboard_drawing)
qev_fuzz_target(network_quic DEPS commonmodules_src_platform_network)
qev_fuzz_target(sharehost_engine_window DEPS sharehost_engine_window)
qev_fuzz_target(sdk_engine_beauty DEPS sdk_engine_beauty)
qev_fuzz_target(sdk_service_config DEPS sdk_service)
qev_fuzz_target(sdk_notifications DEPS sdk_ui_frame)
qev_fuzz_target(transcoder_layout DEPS transcoder_layout)
# The recording's zip extraction alone, without the whiteboard engine its library decodes with.
find_package(PkgConfig REQUIRED)
pkg_check_modules(FUZZ_MINIZIP REQUIRED IMPORTED_TARGET minizip)
qev_fuzz_target(transcoder_unzip DEPS transcoder_job PkgConfig::FUZZ_MINIZIP
                SOURCES transcoder_unzip/transcoder_unzip.cpp ${PROJECT_SOURCE_DIR}/transcoder/video/whiteboard/src/unzip.cpp)
foreach(exe fuzz_transcoder_unzip fuzz_transcoder_unzip_replay)
  if(TARGET ${exe})
    target_include_directories(${exe} PRIVATE ${PROJECT_SOURCE_DIR}/transcoder/video/whiteboard/include)
  endif()
endforeach()
qev_fuzz_target(h5_page_messages DEPS whiteboard_io_web)
qev_fuzz_target(network_http_url DEPS commonmodules_src_platform_network)
qev_fuzz_target(network_http_message DEPS commonmodules_src_platform_network)
qev_fuzz_target(network_rlbtcp DEPS commonmodules_src_platform_network)
qev_fuzz_target(webprocess_replies DEPS whiteboard_io_web)
qev_fuzz_target(network_http_upload DEPS commonmodules_src_platform_network)
qev_fuzz_target(network_http_digest DEPS commonmodules_src_platform_network)
qev_fuzz_target(host_agent_input DEPS sharehost_ipc)
qev_fuzz_target(whiteboard_http_scripts DEPS whiteboard_io_http whiteboard_io_web)
# RapidJSON 1.1.0's parse stack adds to its null pointer before its first allocation (see whiteboard/io/web).
set_source_files_properties(${CMAKE_CURRENT_SOURCE_DIR}/whiteboard_http_scripts/whiteboard_http_scripts.cpp
                            PROPERTIES COMPILE_OPTIONS -fno-sanitize=pointer-overflow)
qev_fuzz_target(ipc_capturer_input DEPS sharehost_ipc_capturer)
qev_fuzz_target(network_rudp DEPS commonmodules_src_platform_network)
qev_fuzz_target(sdk_main_broadcast DEPS sdk_ui_main)
qev_fuzz_target(network_http_challenge DEPS commonmodules_src_platform_network)
qev_fuzz_target(network_pac_result DEPS commonmodules_src_platform_network)
qev_fuzz_target(network_socks_answers DEPS commonmodules_src_platform_network)
qev_fuzz_target(network_ins_values DEPS commonmodules_src_platform_network)
# The browser's parsers, each with the few files it needs rather than the whole browser library.
qev_fuzz_target(write_back_headers DEPS platform_cef common_helpers platform_win32
                SOURCES write_back_headers/write_back_headers.cpp ${PROJECT_SOURCE_DIR}/browser/scheme_test.cpp)
qev_fuzz_target(sdk_api_texts DEPS sdk_api)
qev_fuzz_target(media_addresses DEPS platform_mediaplayer)
qev_fuzz_target(sdk_customize_layout DEPS sdk_ui_gallery)
qev_fuzz_target(network_browser_profile DEPS commonmodules_src_platform_network)
qev_fuzz_target(app_handover_link DEPS app_services_startup)
qev_fuzz_target(win32_window_requests DEPS platform_win32)
qev_fuzz_target(document_texts DEPS sdk_ui_documents)
qev_fuzz_target(members_waiting_json DEPS sdk_ui_members)
find_package(jsoncpp REQUIRED)
qev_fuzz_target(member_waiting_names DEPS JsonCpp::JsonCpp
                SOURCES member_waiting_names/member_waiting_names.cpp
                        ${PROJECT_SOURCE_DIR}/sdk/ui/members/src/waiting_names.cpp)
foreach(exe fuzz_member_waiting_names fuzz_member_waiting_names_replay)
  if(TARGET ${exe})
    target_include_directories(${exe} PRIVATE ${PROJECT_SOURCE_DIR}/sdk/ui/members/include)
  endif()
endforeach()
qev_fuzz_target(members_chat_json DEPS JsonCpp::JsonCpp
                SOURCES members_chat_json/members_chat_json.cpp
                        ${PROJECT_SOURCE_DIR}/sdk/ui/members/src/chat_json.cpp)
foreach(exe fuzz_members_chat_json fuzz_members_chat_json_replay)
  if(TARGET ${exe})
    target_include_directories(${exe} PRIVATE ${PROJECT_SOURCE_DIR}/sdk/ui/members/include)
  endif()
endforeach()
qev_fuzz_target(page_call_texts DEPS JsonCpp::JsonCpp
                SOURCES page_call_texts/page_call_texts.cpp ${PROJECT_SOURCE_DIR}/browser/page_json.cpp
                        ${PROJECT_SOURCE_DIR}/browser/url_decode.cpp)
qev_fuzz_target(device_list_texts DEPS JsonCpp::JsonCpp
                SOURCES device_list_texts/device_list_texts.cpp ${PROJECT_SOURCE_DIR}/browser/page_devices.cpp
                        ${PROJECT_SOURCE_DIR}/browser/page_json.cpp)
foreach(exe fuzz_write_back_headers fuzz_write_back_headers_replay fuzz_page_call_texts fuzz_page_call_texts_replay
            fuzz_device_list_texts fuzz_device_list_texts_replay)
  if(TARGET ${exe})
    target_include_directories(${exe} PRIVATE ${PROJECT_SOURCE_DIR}/browser/include ${PROJECT_SOURCE_DIR}/sdk/api/include)
  endif()
endforeach()
qev_fuzz_target(win32_shell_assoc DEPS platform_win32)
qev_fuzz_target(cef_relay SOURCES cef_relay/cef_relay.cpp ${PROJECT_SOURCE_DIR}/platform/cef/src/relay_parse.cpp)
qev_fuzz_target(whiteboard_background_address
                SOURCES whiteboard_background_address/whiteboard_background_address.cpp
                        ${PROJECT_SOURCE_DIR}/sdk/ui/documents/whiteboard/src/web_address.cpp)
qev_fuzz_target(rtc_capture_frames DEPS sharehost_ipc)
qev_fuzz_target(sdk_api_commands SOURCES sdk_api_commands/sdk_api_commands.cpp ${PROJECT_SOURCE_DIR}/sdk/api/src/exports.cpp
                DEPS sdk_api platform_win32)
