#pragma once
// The page's "Record video": the gateway films its published screen into the
// recordings folder (gateway-YYYYMMDD-HHMMSS.mp4) and serves the films back.
//   POST /api/video/start   begins a film: {"name":"gateway-....mp4"}
//   POST /api/video/stop    ends it:       {"name":"...","frames":N}
//   GET  /api/videos/NAME   the film, as a download
// The two POSTs change what is on the gateway's disk: like every request that
// changes anything, the server admits them only from the gateway's own page
// or the CLI (request_admission.h).
//
// Threads: the routes run on the I/O thread, which owns the hub's film; the
// film has a thread of its own that looks at the session's published screen
// every 40 ms and hands each new one, whole, in 16-bit or 16-colour, to the
// video writer, with the pen as a dot while the page or a --via client holds
// it down.
#include <string>

#include "cli/gateway/http_routes.h"

// A pen packet on its way to the handheld: the film (if one runs) draws
// the pen where it now is. I/O thread.
void NoteFilmPen(GatewayHub& hub, const CommandPacket& packet);

// Answers the three requests above; false (nothing done) for any other path.
bool HandleVideoRequest(GatewayHub& hub, const HttpRequest& request, const std::string& path,
                        HttpResponse* response);
