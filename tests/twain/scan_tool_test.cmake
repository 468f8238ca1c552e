# vireo-scan end to end, as a user runs it: the source installed into a
# fresh platform root, one command per transfer, each leaving a picture.
# Run with -DSCAN=<vireo-scan> -DSOURCE=<Vireo.ds> -DWORK=<scratch folder>.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/root/twain_32/vireo)
file(COPY ${SOURCE} DESTINATION ${WORK}/root/twain_32/vireo)
set(ENV{VIREO_PLATFORM_ROOT} ${WORK}/root)

function(scan expected_rc)
  execute_process(COMMAND ${SCAN} ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL expected_rc)
    message(FATAL_ERROR "vireo-scan ${ARGN}: exit ${rc}, expected ${expected_rc}\n${out}\n${err}")
  endif()
  set(scan_output "${out}${err}" PARENT_SCOPE)
endfunction()

scan(0 --list)
if(NOT scan_output MATCHES "Vireo USB2.0 Camera")
  message(FATAL_ERROR "the source is not listed: ${scan_output}")
endif()
scan(0 --cap ICAP_PIXELFLAVOR=1 --show-caps)
if(NOT scan_output MATCHES "ICAP_PIXELFLAVOR +1 of")
  message(FATAL_ERROR "the capability was not set: ${scan_output}")
endif()
scan(3 --cap ICAP_PHYSICALWIDTH=3)
scan(1 --bogus)
scan(2 --source "No Such Camera" --native ${WORK}/x.bmp)

# 1024 × 768 (the camera's default size): 54 + 2,359,296 bytes.
foreach(mode native file)
  scan(0 --delay 0 --${mode} ${WORK}/${mode}.bmp)
  file(SIZE ${WORK}/${mode}.bmp size)
  if(NOT size EQUAL 2359350)
    message(FATAL_ERROR "${mode}.bmp has ${size} bytes")
  endif()
  file(READ ${WORK}/${mode}.bmp magic LIMIT 2 HEX)
  if(NOT magic STREQUAL "424d")
    message(FATAL_ERROR "${mode}.bmp is not a BMP file")
  endif()
endforeach()
scan(0 --delay 0 --memory ${WORK}/memory.png)
file(READ ${WORK}/memory.png magic LIMIT 4 HEX)
if(NOT magic STREQUAL "89504e47")
  message(FATAL_ERROR "memory.png is not a PNG file")
endif()

# With the source's dialog, headless: the steps press Capture as a person
# would, and the transfer that Capture announces writes the file; through
# the callback and through the message loop (the manager wakes it).
set(ENV{VIREO_DISPLAY} headless)
scan(0 --ui --delay 0 --action "click Capture" --native ${WORK}/ui-native.bmp)
if(NOT scan_output MATCHES "preview running.*transfer ready")
  message(FATAL_ERROR "the dialog's Capture did not announce the transfer: ${scan_output}")
endif()
file(SIZE ${WORK}/ui-native.bmp size)
if(NOT size EQUAL 2359350)
  message(FATAL_ERROR "ui-native.bmp has ${size} bytes")
endif()
scan(0 --ui --no-callback --delay 0 --action "click Capture" --memory ${WORK}/ui-memory.png)
file(READ ${WORK}/ui-memory.png magic LIMIT 4 HEX)
if(NOT magic STREQUAL "89504e47")
  message(FATAL_ERROR "ui-memory.png is not a PNG file")
endif()
# Closing the dialog, a step that finds nothing, and steps that end without
# Capture give no picture.
scan(4 --ui --delay 0 --action close --native ${WORK}/closed.bmp)
scan(4 --ui --delay 0 --action "click Nothing" --native ${WORK}/closed.bmp)
scan(4 --ui --delay 0 --action "wait 10" --native ${WORK}/closed.bmp)
if(EXISTS ${WORK}/closed.bmp)
  message(FATAL_ERROR "a picture was written without Capture")
endif()
# Headless nobody can press Capture: steps are required; steps need --ui.
scan(1 --ui --native ${WORK}/closed.bmp)
scan(1 --action "click Capture" --native ${WORK}/closed.bmp)
scan(1 --ui --action "jump high")
# The resolution picked in the dialog is the transfer's; the settings sheet
# opens over the preview and closes again.
scan(0 --ui --delay 0 --action "size 640x480" --action settings --action ok
     --action "click Capture" --file ${WORK}/ui-file.bmp)
if(NOT scan_output MATCHES "size 640 \\* 480.*settings sheet closed")
  message(FATAL_ERROR "the steps did not run: ${scan_output}")
endif()
file(SIZE ${WORK}/ui-file.bmp size)
if(NOT size EQUAL 921654)
  message(FATAL_ERROR "ui-file.bmp has ${size} bytes")
endif()
file(REMOVE_RECURSE ${WORK})
