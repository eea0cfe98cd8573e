cmake_minimum_required(VERSION 3.20)
# The tour's lessons together show every statement form: a new statement needs a lesson line too.
#   -DPYTHON=<python3> -DSOURCE=<source tree> -DREFERENCE=<statement_reference> -DOUT=<script to write>
execute_process(COMMAND "${PYTHON}" "${SOURCE}/tools/docs_test.py" tour-script "${SOURCE}" "${OUT}"
  RESULT_VARIABLE code)
if(code)
  message(FATAL_ERROR "the tour's scripts could not be gathered")
endif()
execute_process(COMMAND "${REFERENCE}" covers "${OUT}" RESULT_VARIABLE code)
if(code)
  message(FATAL_ERROR "the tour's lessons leave out the statement forms above")
endif()
