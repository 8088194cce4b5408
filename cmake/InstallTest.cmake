# With MODE=build, builds the library afresh from SOURCE into BINARY in the form FLAVOUR (shared
# or static). Otherwise installs the library built in BINARY into a scratch prefix below WORK and
# builds and runs a host against it, through the CMake package (MODE=cmake) or through
# pkg-config (MODE=pkgconfig). Run with -DSOURCE=... -DBINARY=... -DWORK=... -DCXX=...
# [-DSANITIZE=ON] [-DJOBS=N].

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
    -DBUILD_SHARED_LIBS=${shared} -DZEL_BUILD_TESTS=OFF -DZEL_BUILD_BENCH=OFF -DZEL_BUILD_TOOLS=OFF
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
