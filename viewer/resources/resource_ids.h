#pragma once
// Resource numbers of the viewer's .rc script, shared with the C++ side. The
// string ids equal the command ids of viewer/win32/command_ids.h; the .rc
// compiler can't read constexpr, so they are repeated here as macros.

#define IDI_KESTRANE 105

#define IDS_REFRESH 40001
#define IDS_ABOUT 40002
#define IDS_HELP 40003
#define IDS_SCREENDUMP 40004
#define IDS_SCALE1 40005
#define IDS_SCALE2 40006
#define IDS_SKIN 40007
#define IDS_RECORD 40008
#define IDS_PLAY 40009
#define IDS_STOP 40010
#define IDS_LOWCOLOR 40011
#define IDS_HIGHCOLOR 40012

// The line over the screen while there is no live session.
#define IDS_CONNECTING 40101
#define IDS_LINK_LOST 40102
#define IDS_RECONNECTED 40103
