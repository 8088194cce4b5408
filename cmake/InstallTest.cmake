# With MODE=build, builds the library and the tools afresh from SOURCE into BINARY in the form
# FLAVOUR (shared or static), so that the tools are linked against that form. Otherwise installs
# what was built in BINARY into a scratch prefix below WORK and builds and runs a host against the
# library, through the CMake package (MODE=cmake) or through pkg-config (MODE=pkgconfig); with
# MODE=cmake and TOOL=ON the installed fig2d is also run from the prefix, with no library path
# set. Run with -DSOURCE=... -DBINARY=... -DWORK=... -DCXX=... [-DSANITIZE=ON] [-DJOBS=N].

function(run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${what} failed:\n${out}\n${err}")
  endif()
  set(run_output "${out}" PARENT_SCOPE)
endfunction()

set(sanitize_flags)
if(SANITIZE)
  set(sanitize_flags -fsanitize=address,undefined)
endif()
list(JOIN sanitize_flags " " sanitize_string)

if(MODE STREQUAL "build")
  if(FLAVOUR STREQUAL "shared")
    set(shared ON)
  else()
    set(shared OFF)
  endif()
  run("library configure" ${CMAKE_COMMAND} -S ${SOURCE} -B ${BINARY} -DCMAKE_BUILD_TYPE=Release
    -DBUILD_SHARED_LIBS=${shared} -DZEL_BUILD_TESTS=OFF -DZEL_BUILD_BENCH=OFF -DZEL_BUILD_TOOLS=ON
    -DZEL_SANITIZE=${SANITIZE})
  run("library build" ${CMAKE_COMMAND} --build ${BINARY} -j ${JOBS})
  return()
endif()

file(REMOVE_RECURSE ${WORK})
set(prefix ${WORK}/prefix)
run("install" ${CMAKE_COMMAND} --install ${BINARY} --prefix ${prefix})

if(MODE STREQUAL "cmake")
  # Every installed header stands on its own with nothing but the installed headers: none
  # includes a header that was not installed.
  file(GLOB_RECURSE headers RELATIVE ${prefix}/include ${prefix}/include/zelservices/*.h)
  foreach(header IN LISTS headers)
    string(MAKE_C_IDENTIFIER ${header} stem)
    file(WRITE ${WORK}/headers/${stem}.cpp "#include <${header}>\n")
    run("header ${header} alone" ${CXX} -std=c++20 -fsyntax-only -I${prefix}/include
      ${WORK}/headers/${stem}.cpp)
  endforeach()
  run("host configure" ${CMAKE_COMMAND} -S ${SOURCE}/cmake/host-test -B ${WORK}/host
    -DCMAKE_PREFIX_PATH=${prefix} "-DCMAKE_CXX_FLAGS=${sanitize_string}"
    "-DCMAKE_EXE_LINKER_FLAGS=${sanitize_string}")
  run("host build" ${CMAKE_COMMAND} --build ${WORK}/host)
  set(host ${WORK}/host/host)
else()
  file(GLOB_RECURSE pc_files ${prefix}/zelservices.pc)
  if(NOT pc_files)
    message(FATAL_ERROR "no zelservices.pc installed")
  endif()
  list(GET pc_files 0 pc_file)
  get_filename_component(pc_dir ${pc_file} DIRECTORY)
  set(ENV{PKG_CONFIG_PATH} ${pc_dir})
  run("pkg-config" pkg-config --cflags --libs zelservices)
  separate_arguments(pc_flags UNIX_COMMAND "${run_output}")
  run("pkg-config libdir" pkg-config --variable=libdir zelservices)
  string(STRIP "${run_output}" libdir)
  file(MAKE_DIRECTORY ${WORK}/host)
  set(host ${WORK}/host/host)
  run("host build" ${CXX} ${sanitize_flags} -I${SOURCE}/cmake/host-test ${SOURCE}/cmake/host-test/main.cpp
    ${pc_flags} -Wl,-rpath,${libdir} -o ${host})
endif()

run("host run" ${host})
message(STATUS "${run_output}")

if(MODE STREQUAL "cmake" AND TOOL)
  # The installed tool starts from its prefix alone: it finds the library through its run path.
  set(fig2d ${prefix}/bin/fig2d)
  if(NOT EXISTS ${fig2d})
    message(FATAL_ERROR "fig2d was not installed into ${prefix}/bin")
  endif()
  set(bare ${CMAKE_COMMAND} -E env --unset=LD_LIBRARY_PATH)
  run("installed fig2d --help" ${bare} ${fig2d} --help)
  if(EXISTS ${prefix}/lib/libzelservices.so OR EXISTS ${prefix}/lib64/libzelservices.so)
    run("ldd of the installed fig2d" ${bare} ldd ${fig2d})
    string(REGEX MATCH "libzelservices[^\n]*" linked "${run_output}")
    if(NOT linked MATCHES "^libzelservices[^ ]* => ${prefix}/")
      message(FATAL_ERROR "the installed fig2d does not take the library from ${prefix}: ${linked}")
    endif()
  endif()
  run("installed fig2d document write-sample" ${bare} ${fig2d} document write-sample --elements 200
    -o ${WORK}/doc.fig2d)
  run("installed fig2d document read" ${bare} ${fig2d} document read ${WORK}/doc.fig2d)
  if(NOT run_output MATCHES "document complete: yes")
    message(FATAL_ERROR "the installed fig2d read the sample document as:\n${run_output}")
  endif()
  run("installed fig2d document edits" ${bare} ${fig2d} document edits ${WORK}/doc.fig2d)
  run("installed fig2d document revert" ${bare} ${fig2d} document revert ${WORK}/doc.fig2d 1 -o ${WORK}/reverted.fig2d)
  run("installed fig2d document read of the reverted document" ${bare} ${fig2d} document read
    ${WORK}/reverted.fig2d)
  message(STATUS "the installed fig2d runs from ${prefix}")
endif()
