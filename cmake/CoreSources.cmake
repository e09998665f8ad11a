# The shell's core (platform-neutral decisions) and its table tests, listed once for the native
# build (shell/CMakeLists.txt, shell/tests) and the Windows build (cmake/windows-core), relative
# to the repository's root. The asset table and the start-up context sit apart: each build
# links them with its own assets.
set(KESTRANE_CORE_SOURCES
  shell/core/app_config.cpp
  shell/core/app_request.cpp
  shell/core/command_performer.cpp
  shell/core/command_router.cpp
  shell/core/deep_link.cpp
  shell/core/event_registry.cpp
  shell/core/menu_model.cpp
  shell/core/navigation.cpp
  shell/core/notification_balloon.cpp
  shell/core/notification_throttle.cpp
  shell/core/permissions.cpp
  shell/core/service_forwarding.cpp
  shell/core/shell_actions.cpp
  shell/core/start_request.cpp
  shell/core/task_runtime.cpp
  shell/core/topic_notification.cpp
  shell/core/window_placement.cpp)

# The core's tests that need neither the embedded assets nor the native file system's layout.
set(KESTRANE_CORE_TEST_SOURCES
  shell/tests/command_performer_test.cpp
  shell/tests/command_router_test.cpp
  shell/tests/deep_link_test.cpp
  shell/tests/event_registry_test.cpp
  shell/tests/menu_model_test.cpp
  shell/tests/navigation_test.cpp
  shell/tests/notification_balloon_test.cpp
  shell/tests/notification_throttle_test.cpp
  shell/tests/permissions_test.cpp
  shell/tests/shell_actions_test.cpp
  shell/tests/task_runtime_test.cpp
  shell/tests/topic_notification_test.cpp
  shell/tests/window_placement_test.cpp)

# The page's bridge script, which both platforms load.
set(KESTRANE_BRIDGE_SCRIPT shell/core/bridge.js)

# kestrane_core_paths(<out-var> <root> <relative paths>...): the paths under <root>.
function(kestrane_core_paths out root)
  set(paths)
  foreach(path ${ARGN})
    list(APPEND paths ${root}/${path})
  endforeach()
  set(${out} ${paths} PARENT_SCOPE)
endfunction()
