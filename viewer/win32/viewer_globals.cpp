/*
 * Holds the one ViewerGlobals, built on the first call.
 */
#include "viewer/win32/viewer_globals.h"

ViewerGlobals& Viewer() {
  static ViewerGlobals viewer;
  return viewer;
}
