# nlohmann-json, header-only, for the one JSON writer (utils/json_text.h). A cross compiler (mingw-w64,
# Emscripten) cannot be given the host's include folder (its C headers are the host's), so it gets
# a folder that holds only nlohmann's.
if(CMAKE_CROSSCOMPILING)
  find_path(LUMETRA_NLOHMANN_INCLUDE nlohmann/json.hpp PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH
            REQUIRED)
  file(MAKE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/nlohmann)
  file(CREATE_LINK ${LUMETRA_NLOHMANN_INCLUDE}/nlohmann ${CMAKE_CURRENT_BINARY_DIR}/nlohmann/nlohmann
       SYMBOLIC)
  add_library(lumetra_nlohmann_json INTERFACE)
  target_include_directories(lumetra_nlohmann_json SYSTEM INTERFACE
                             ${CMAKE_CURRENT_BINARY_DIR}/nlohmann)
  set(nlohmann_json lumetra_nlohmann_json)
else()
  find_package(nlohmann_json CONFIG REQUIRED)
  set(nlohmann_json nlohmann_json::nlohmann_json)
endif()
