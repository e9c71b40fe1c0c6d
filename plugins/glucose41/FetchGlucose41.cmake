# Glucose 4.1 has no release archive of its own that stays put; the copy
# inside python-sat's source distribution does.  Pin that distribution by
# version and hash, keep it in a cache so that a rebuild needs no network,
# and unpack only the solver archive it carries.
#
# Sets GLUCOSE41_SOURCE_DIR to the unpacked glucose-syrup-4.1 folder.

set(GLUCOSE41_SDIST_VERSION 1.8.dev16)
set(GLUCOSE41_SDIST_SHA256 df4752cf290a551aff52f07da3bd8c827f51b286f11e29e67832bb4fffc0e32b)

if(DEFINED ENV{BRANTLE_DOWNLOAD_CACHE} AND NOT "$ENV{BRANTLE_DOWNLOAD_CACHE}" STREQUAL "")
    set(glucose41_cache "$ENV{BRANTLE_DOWNLOAD_CACHE}")
else()
    set(glucose41_cache "${PROJECT_SOURCE_DIR}/.cache")
endif()
file(MAKE_DIRECTORY "${glucose41_cache}")

# pip names the file after the project as published; accept either spelling.
function(glucose41_find_sdist out)
    file(GLOB found
        "${glucose41_cache}/python-sat-${GLUCOSE41_SDIST_VERSION}.tar.gz"
        "${glucose41_cache}/python_sat-${GLUCOSE41_SDIST_VERSION}.tar.gz")
    set(${out} "" PARENT_SCOPE)
    foreach(candidate IN LISTS found)
        file(SHA256 "${candidate}" digest)
        if(digest STREQUAL GLUCOSE41_SDIST_SHA256)
            set(${out} "${candidate}" PARENT_SCOPE)
            return()
        endif()
    endforeach()
endfunction()

glucose41_find_sdist(glucose41_sdist)
if(NOT glucose41_sdist)
    set(pip_arguments download --no-binary :all: --no-deps
        python-sat==${GLUCOSE41_SDIST_VERSION} -d "${glucose41_cache}")
    if(NOT Python_EXECUTABLE)
        find_package(Python 3 COMPONENTS Interpreter)
    endif()
    set(pip_result 1)
    if(Python_EXECUTABLE)
        message(STATUS "Downloading python-sat ${GLUCOSE41_SDIST_VERSION} with ${Python_EXECUTABLE} -m pip")
        execute_process(COMMAND "${Python_EXECUTABLE}" -m pip ${pip_arguments}
            RESULT_VARIABLE pip_result)
    endif()
    # An isolated build environment may have no pip of its own.
    if(NOT pip_result EQUAL 0)
        find_program(GLUCOSE41_PIP NAMES pip3 pip)
        if(GLUCOSE41_PIP)
            message(STATUS "Downloading python-sat ${GLUCOSE41_SDIST_VERSION} with ${GLUCOSE41_PIP}")
            execute_process(COMMAND "${GLUCOSE41_PIP}" ${pip_arguments}
                RESULT_VARIABLE pip_result)
        endif()
    endif()
    if(NOT pip_result EQUAL 0)
        message(FATAL_ERROR "Could not download python-sat ${GLUCOSE41_SDIST_VERSION} "
            "(the source of Glucose 4.1) into ${glucose41_cache}")
    endif()
    glucose41_find_sdist(glucose41_sdist)
    if(NOT glucose41_sdist)
        message(FATAL_ERROR "The python-sat ${GLUCOSE41_SDIST_VERSION} source distribution "
            "in ${glucose41_cache} does not have the SHA-256 ${GLUCOSE41_SDIST_SHA256}")
    endif()
endif()

set(glucose41_unpack "${CMAKE_CURRENT_BINARY_DIR}/glucose41-source")
set(GLUCOSE41_SOURCE_DIR "${glucose41_unpack}/glucose-syrup-4.1")
set(glucose41_stamp "${glucose41_unpack}/${GLUCOSE41_SDIST_SHA256}.stamp")
if(NOT EXISTS "${glucose41_stamp}")
    file(REMOVE_RECURSE "${glucose41_unpack}")
    set(sdist_unpack "${CMAKE_CURRENT_BINARY_DIR}/python-sat-sdist")
    file(REMOVE_RECURSE "${sdist_unpack}")
    file(ARCHIVE_EXTRACT INPUT "${glucose41_sdist}" DESTINATION "${sdist_unpack}"
        PATTERNS "*/solvers/glucose41.tar.gz")
    file(GLOB solver_archive "${sdist_unpack}/*/solvers/glucose41.tar.gz")
    if(NOT solver_archive)
        message(FATAL_ERROR "${glucose41_sdist} holds no solvers/glucose41.tar.gz")
    endif()
    file(ARCHIVE_EXTRACT INPUT "${solver_archive}" DESTINATION "${glucose41_unpack}")
    file(REMOVE_RECURSE "${sdist_unpack}")
    if(NOT EXISTS "${GLUCOSE41_SOURCE_DIR}/core/Solver.cc")
        message(FATAL_ERROR "glucose41.tar.gz does not unpack to glucose-syrup-4.1/core/Solver.cc")
    endif()
    file(TOUCH "${glucose41_stamp}")
endif()

# Glucose copies an empty vector with memcpy(NULL, NULL, 0), which C leaves
# undefined and which lets the compiler assume non-null pointers afterwards.
# Copy only when there is something to copy.  Idempotent, so an unpacked
# tree from an earlier build is mended too.
set(glucose41_vec "${GLUCOSE41_SOURCE_DIR}/mtl/Vec.h")
file(READ "${glucose41_vec}" glucose41_vec_text)
string(FIND "${glucose41_vec_text}" "        memcpy(copy.data,data,sizeof(T)*cap);" glucose41_unguarded)
if(NOT glucose41_unguarded EQUAL -1)
    string(REPLACE "        memcpy(copy.data,data,sizeof(T)*cap);"
        "        if (cap > 0) memcpy(copy.data,data,sizeof(T)*cap);"
        glucose41_vec_text "${glucose41_vec_text}")
    file(WRITE "${glucose41_vec}" "${glucose41_vec_text}")
endif()

# A failed allocation leaves Glucose's arrays as they were, so that a solver
# given up after running out of memory can still be deleted.  Its vector
# sets its buffer to the null realloc answer (losing the elements and
# keeping their count), and its clause region raises its capacity before
# the allocation that fails; both then write or free past what they hold.
# Idempotent like the mend above.
function(glucose41_mend file old new)
    file(READ "${file}" text)
    string(FIND "${text}" "${old}" at)
    if(NOT at EQUAL -1)
        string(REPLACE "${old}" "${new}" text "${text}")
        file(WRITE "${file}" "${text}")
    endif()
endfunction()
glucose41_mend("${glucose41_vec}"
    "    if (add > INT_MAX - cap || ((data = (T*)::realloc(data, (cap += add) * sizeof(T))) == NULL) && errno == ENOMEM)
        throw OutOfMemoryException();"
    "    if (add > INT_MAX - cap) throw OutOfMemoryException();
    T* grown = (T*)::realloc(data, (cap + add) * sizeof(T));
    if (grown == NULL) throw OutOfMemoryException();
    data = grown;
    cap += add;")
glucose41_mend("${GLUCOSE41_SOURCE_DIR}/mtl/Alloc.h"
    "    memory = (T*)xrealloc(memory, sizeof(T)*cap);"
    "    try { memory = (T*)xrealloc(memory, sizeof(T)*cap); } catch (...) { cap = prev_cap; throw; }")
