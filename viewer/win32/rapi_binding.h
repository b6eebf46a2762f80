#pragma once
// Chooses the remote API the viewer talks through, once at start-up before
// CeRapiInitEx: the platform's rapi.dll (the desktop synchronisation
// software's) when it can be loaded and has the four calls, else this
// project's TCP stand-in. KESTRANE_HANDHELD set (non-empty) means "talk to
// the simulated handheld" and always picks the stand-in. From then on the
// remote-API calls of start-up and of the device link (CeRapiInitEx,
// CeRapiInvoke, CeRapiFreeBuffer, CeRapiUninit) go to the one chosen.
//
// Who calls it: WinMain, on the GUI thread, once. The library stays loaded
// for the life of the process. The choice is written to the debug output
// ("kestrane: remote API: ...").
void BindRemoteApi();
