# Writes the bytes of BINARY as the C++ byte table NAME, declared in HEADER, into OUTPUT; fails
# when BINARY is empty or larger than LIMIT bytes.
file(READ ${BINARY} hex HEX)
string(LENGTH "${hex}" digits)
math(EXPR size "${digits} / 2")
if(size EQUAL 0 OR size GREATER LIMIT)
  message(FATAL_ERROR "${BINARY} is ${size} bytes; it must be 1 to ${LIMIT}")
endif()
set(bytes "")
foreach(at RANGE 0 ${digits} 2)
  if(at LESS digits)
    string(SUBSTRING "${hex}" ${at} 2 byte)
    math(EXPR index "${at} / 2")
    math(EXPR column "${index} % 12")
    if(index GREATER 0 AND column EQUAL 0)
      string(APPEND bytes "\n    ")
    elseif(index GREATER 0)
      string(APPEND bytes " ")
    endif()
    string(APPEND bytes "0x${byte},")
  endif()
endforeach()
file(WRITE ${OUTPUT}
"// Made by the build from the program's source; not to be edited.
#include \"${HEADER}\"

#include <array>

namespace lumetra {

namespace {
// clang-format off
constexpr std::array<std::uint8_t, ${size}> Bytes = {
    ${bytes}
};
// clang-format on
}  // namespace

const std::span<const std::uint8_t> ${NAME}(Bytes);

}  // namespace lumetra
")
