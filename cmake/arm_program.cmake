# lumetra_arm_program(TARGET SOURCE LINKER_SCRIPT NAME HEADER LIMIT): assembles SOURCE (ARM
# assembly for the calculator's core) with Debian's cross tools, links it by LINKER_SCRIPT,
# takes the bytes out as they go on the line and turns them into a C++ byte table NAME (a
# std::span of const bytes, declared in HEADER) compiled into TARGET. The build stops when the
# program is larger than LIMIT bytes.
find_program(LUMETRA_ARM_AS arm-none-eabi-as)
find_program(LUMETRA_ARM_LD arm-none-eabi-ld)
find_program(LUMETRA_ARM_OBJCOPY arm-none-eabi-objcopy)
if(NOT LUMETRA_ARM_AS OR NOT LUMETRA_ARM_LD OR NOT LUMETRA_ARM_OBJCOPY)
  message(FATAL_ERROR
    "The reading program that runs on the calculator is built with the ARM cross tools "
    "arm-none-eabi-as, -ld and -objcopy, which are not installed. Install them with "
    "'scripts/setup build' (the Debian package binutils-arm-none-eabi) and configure again.")
endif()

function(lumetra_arm_program target source script name header limit)
  get_filename_component(stem ${source} NAME_WE)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${stem})
  add_custom_command(
    OUTPUT ${out}.cpp
    COMMAND ${LUMETRA_ARM_AS} -o ${out}.o ${source}
    COMMAND ${LUMETRA_ARM_LD} -T ${script} -o ${out}.elf ${out}.o
    COMMAND ${LUMETRA_ARM_OBJCOPY} -O binary ${out}.elf ${out}.bin
    COMMAND ${CMAKE_COMMAND} -DBINARY=${out}.bin -DOUTPUT=${out}.cpp -DNAME=${name}
            -DHEADER=${header} -DLIMIT=${limit} -P ${PROJECT_SOURCE_DIR}/cmake/byte_table.cmake
    DEPENDS ${source} ${script} ${PROJECT_SOURCE_DIR}/cmake/byte_table.cmake
    COMMENT "Assembling the ARM program ${stem}"
    VERBATIM)
  target_sources(${target} PRIVATE ${out}.cpp)
endfunction()
