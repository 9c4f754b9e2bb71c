# SPDX-License-Identifier: MIT
# cmake -DNPM=... -DUI_DIR=... -DSTAMP=... -P npm_ci.cmake
# Runs `npm ci` in the page's folder unless its node_modules already matches the lock file, so
# that a new build tree does not reinstall (and briefly remove) the packages another tree uses.
set(marker ${UI_DIR}/node_modules/.package-lock.json)
if(NOT EXISTS ${marker} OR ${UI_DIR}/package-lock.json IS_NEWER_THAN ${marker})
  execute_process(COMMAND ${NPM} ci --no-audit --no-fund --loglevel=error
                  WORKING_DIRECTORY ${UI_DIR} RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "npm ci failed in ${UI_DIR} (${result})")
  endif()
endif()
file(TOUCH ${STAMP})
