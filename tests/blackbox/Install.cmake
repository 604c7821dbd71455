# Lays out the installed folder that the black-box tests copy: the program as it ships, then the
# simulated reader libraries beside it.
#   cmake -DBUILD_DIR=<build folder> -DDIST=<folder> -P Install.cmake
file(REMOVE_RECURSE "${DIST}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${DIST}"
                COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${DIST}"
                        --component simulators
                COMMAND_ERROR_IS_FATAL ANY)
