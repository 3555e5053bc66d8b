# The include check on small trees against the build's own layer rule: a tree
# whose includes keep the rule passes; each tree that adds one include
# breaking it fails and names the file. Run as
#   cmake -DCHECK=tools/check_includes.cmake -DRULE=layers/rule.cmake -DWORK=DIR -P ...
cmake_minimum_required(VERSION 3.20)

# A file in every layer, each including from its own folder and the one below.
set(clean_tree
  [=[seam/Display.cpp|#include "seam/Display.h"]=]
  [=[numerics/Matrix.cpp|#include "seam/Display.h"]=]
  [=[project/NorvoOptions.cpp|#include "numerics/Matrix.h"]=]
  [=[data/Arrays.cpp|#include "project/NorvoOptions.h"]=]
  [=[engine/services/RunStop.cpp|#include "data/Arrays.h"]=]
  [=[engine/results/ResultFile.cpp|#include "engine/services/RunStop.h"]=]
  [=[engine/integrals/products.cpp|#include "engine/results/ResultFile.h"]=]
  [=[engine/fit/HyperParams.cpp|#include "engine/integrals/products.h"]=]
  [=[engine/prediction/PivotedFactor.cpp|#include "engine/fit/HyperParams.h"]=]
  [=[engine/sensitivity/sa.cpp|#include "engine/prediction/PivotedFactor.h"]=]
  [=[engine/chain/MhInfo.cpp|#include "engine/sensitivity/sa.h"]=]
  [=[engine/run/RunFit.cpp|#include "engine/chain/MhInfo.h"]=]
  [=[design/Mmlh.cpp|#include "engine/fit/HyperParams.h"]=]
  [=[runner/yolvane_run.cpp|#include "engine/run/AnalysisRun.h"]=]
  [=[display/Plot.cpp|#include "project/NorvoOptions.h"]=]
  [=[options/OptionsDlg.cpp|#include "resources/copy.xpm"]=]
  [=[app/CommandStates.cpp|#include "design/Mmlh.h"]=]
  [=[app/NorvoFrame.cpp|#include "display/Plot.h"]=]
  [=[tests/engine/HyperParamsTest.cpp|#include "tests/support/CoreTest.h"]=]
  [=[bench/fit_bench.cpp|#include "app/NorvoFrame.h"]=])

# Each case: the file, its include, and whether the tree with it passes.
set(cases
  # A path relative to the including file's folder, however far it climbs.
  [=[numerics/Matrix.h|#include "../engine/HyperParams.h"|fail]=]
  [=[engine/run/RunFit.cpp|#include "../app/CommandStates.h"|fail]=]
  [=[options/OptionsLogic.cpp|#include "../app/CommandStates.h"|fail]=]
  [=[project/ProjectCheck.cpp|#include "../data/Arrays.h"|fail]=]
  [=[seam/Display.cpp|#include "./Display.h"|fail]=]
  [=[design/Mmlh.cpp|#include "../engine/sensitivity/sa.h"|fail]=]
  [=[engine/run/RunFit.cpp|#include "../fit/HyperParams.h"|fail]=]
  [=[tests/engine/HyperParamsTest.cpp|#include "../support/CoreTest.h"|fail]=]
  [=[bench/fit_bench.cpp|#include "../engine/HyperParams.h"|fail]=]
  # The layer above, from its own folder or from the root.
  [=[engine/run/RunFit.cpp|#include "design/Mmlh.h"|fail]=]
  [=[engine/run/RunFit.cpp|#include <design/Mmlh.h>|fail]=]
  [=[numerics/Matrix.cpp|#include "engine/fit/HyperParams.h"|fail]=]
  [=[data/Arrays.cpp|  #  include "engine/fit/HyperParams.h"|fail]=]
  [=[display/Plot.cpp|#include "data/Arrays.h"|fail]=]
  [=[options/OptionsDlg.cpp|#include "design/Mmlh.h"|fail]=]
  [=[options/OptionsDlg.cpp|#include "app/CommandStates.h"|fail]=]
  [=[design/Mmlh.cpp|#include "resources/copy.xpm"|fail]=]
  [=[engine/run/RunFit.cpp|#include "runner/yolvane_run.cpp"|fail]=]
  # Inside the engine, a folder above the including one.
  [=[engine/services/RunStop.cpp|#include "engine/results/ResultFile.h"|fail]=]
  [=[engine/integrals/products.cpp|#include "engine/sensitivity/sa.h"|fail]=]
  [=[engine/fit/HyperParams.cpp|#include "engine/prediction/PivotedFactor.h"|fail]=]
  [=[engine/prediction/PivotedFactor.cpp|#include "engine/sensitivity/sa.h"|fail]=]
  [=[engine/chain/MhInfo.cpp|#include "engine/run/RunFit.h"|fail]=]
  [=[engine/results/ResultFile.cpp|#include "engine/fit/HyperParams.h"|fail]=]
  # A header of its own folder named without the folder.
  [=[numerics/Matrix.cpp|#include "Matrix.h"|fail]=]
  # What keeps the rule.
  [=[design/Mmlh.cpp|#include "seam/Display.h"|pass]=]
  [=[app/NorvoFrame.cpp|#include "options/OptionsDlg.h"|pass]=]
  [=[engine/run/RunFit.cpp|#include "engine/fit/HyperParams.h"|pass]=]
  [=[engine/sensitivity/sa.cpp|#include "engine/services/RunStop.h"|pass]=]
  [=[engine/run/RunFit.cpp|#include <wx/string.h>|pass]=]
  [=[engine/run/RunFit.cpp|#include <numeric>|pass]=]
  [=[engine/run/RunFit.cpp|// #include "../app/CommandStates.h"|pass]=]
  [=[tests/engine/HyperParamsTest.cpp|#include "app/CommandStates.h"|pass]=])

function(write_tree dir extra_file extra_line)
  file(REMOVE_RECURSE ${dir})
  foreach(entry IN LISTS clean_tree)
    string(REPLACE "|" ";" parts "${entry}")
    list(GET parts 0 file)
    list(GET parts 1 line)
    file(APPEND ${dir}/${file} "${line}\n")
  endforeach()
  if(extra_file)
    file(APPEND ${dir}/${extra_file} "\n${extra_line}\nint unused;\n")
  endif()
endfunction()

function(run_check dir out_rc out_text)
  execute_process(COMMAND ${CMAKE_COMMAND} -DROOT=${dir} -DRULE=${RULE} -P ${CHECK}
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(${out_rc} ${rc} PARENT_SCOPE)
  set(${out_text} "${out}${err}" PARENT_SCOPE)
endfunction()

set(failures 0)
write_tree(${WORK}/clean "" "")
run_check(${WORK}/clean rc text)
if(NOT rc EQUAL 0)
  message(NOTICE "the clean tree fails the check:\n${text}")
  math(EXPR failures "${failures} + 1")
endif()

set(index 0)
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" parts "${case}")
  list(GET parts 0 file)
  list(GET parts 1 line)
  list(GET parts 2 expect)
  set(dir ${WORK}/case${index})
  math(EXPR index "${index} + 1")
  write_tree(${dir} ${file} "${line}")
  run_check(${dir} rc text)
  if(expect STREQUAL "fail")
    string(FIND "${text}" "${file}:" at)
    if(rc EQUAL 0 OR at EQUAL -1)
      message(NOTICE "${file} with ${line}: passes the check, or the fault names another file:\n${text}")
      math(EXPR failures "${failures} + 1")
    endif()
  elseif(NOT rc EQUAL 0)
    message(NOTICE "${file} with ${line}: fails the check:\n${text}")
    math(EXPR failures "${failures} + 1")
  endif()
endforeach()
file(REMOVE_RECURSE ${WORK})
if(failures GREATER 0)
  message(FATAL_ERROR "${failures} include-check case(s) wrong")
endif()
