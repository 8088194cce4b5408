# Fails when Doxygen's log holds a warning other than an undocumented member. Doxygen cannot
# place a specialisation of a standard template (std::hash) in its namespace and says so; that
# says nothing of our headers.
file(STRINGS ${LOG} lines)
set(faults "")
foreach(line IN LISTS lines)
  if(line MATCHES "warning:" AND NOT line MATCHES "warning: Member .* is not documented"
     AND NOT line MATCHES "Internal inconsistency: scope for class std::")
    string(APPEND faults "${line}\n")
  endif()
endforeach()
if(faults)
  message(FATAL_ERROR "the API reference has faults:\n${faults}")
endif()
