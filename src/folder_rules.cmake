# Which folder of src/ may include which: the configure step stops on an include that crosses the
# floors, naming the file and the include.
#
# - Shared folders (what several jobs build on) include only shared folders.
# - A job folder (ORVELLA_JOB_FOLDERS) includes its own headers and the shared folders: never
#   another job's, whose insides may change with that job.
# - The job table (jobs/) is where the jobs meet: it includes the jobs' entry operations.
# - The front ends (cli/, shell/) include their own headers, the job table and the shared folders.
# The shared folders are ORVELLA_SHARED_FOLDERS of src/CMakeLists.txt.
set(orvella_front_end_folders cli shell)

function(orvella_check_folder_includes source_dir)
  file(GLOB_RECURSE sources RELATIVE ${source_dir} ${source_dir}/*.cpp ${source_dir}/*.hpp)
  foreach(source ${sources})
    string(REGEX MATCH "^[^/]+" folder "${source}")
    file(STRINGS ${source_dir}/${source} includes REGEX "^#include \"[^\"/]+/")
    foreach(line ${includes})
      string(REGEX REPLACE "^#include \"([^\"/]+)/.*" "\\1" target "${line}")
      if(target STREQUAL folder OR target IN_LIST ORVELLA_SHARED_FOLDERS)
        continue()
      endif()
      set(allowed FALSE)
      if(folder STREQUAL "jobs" AND target IN_LIST ORVELLA_JOB_FOLDERS)
        set(allowed TRUE)
      elseif(folder IN_LIST orvella_front_end_folders AND target STREQUAL "jobs")
        set(allowed TRUE)
      endif()
      if(NOT allowed)
        string(REGEX REPLACE "^#include \"([^\"]+)\".*" "\\1" header "${line}")
        message(FATAL_ERROR "src/${source} includes ${header}: ${folder}/ must not reach into the insides of "
                            "${target}/; what both need belongs in a shared folder (see src/folder_rules.cmake)")
      endif()
    endforeach()
  endforeach()
endfunction()

