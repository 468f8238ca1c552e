// Filter graph event codes (IMediaEventSink::Notify, IMediaEvent::GetEvent).
#pragma once

#define EC_COMPLETE 0x01    // all streams ended; param1 HRESULT, param2 0 or the filter
#define EC_USERABORT 0x02   // the user ended playback
#define EC_ERRORABORT 0x03  // an operation failed, streaming stopped; param1 HRESULT
#define EC_TIME 0x04
#define EC_REPAINT 0x05
#define EC_STREAM_ERROR_STOPPED 0x06  // a stream stopped on an error; param1 HRESULT
#define EC_STREAM_ERROR_STILLPLAYING 0x07
#define EC_ERROR_STILLPLAYING 0x08
#define EC_PALETTE_CHANGED 0x09
#define EC_VIDEO_SIZE_CHANGED 0x0A
#define EC_QUALITY_CHANGE 0x0B
#define EC_SHUTTING_DOWN 0x0C
#define EC_CLOCK_CHANGED 0x0D
#define EC_PAUSED 0x0E  // a pause request completed; param1 HRESULT
#define EC_OPENING_FILE 0x10
#define EC_BUFFERING_DATA 0x11
#define EC_DEVICE_LOST 0x1F
#define EC_USER 0x8000  // first code free for applications
