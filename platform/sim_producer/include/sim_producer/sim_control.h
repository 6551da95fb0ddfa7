#ifndef KELVANE_SIM_CONTROL_H
#define KELVANE_SIM_CONTROL_H
/*
 * Test control of the simulated GenTL producers. Each .cti exports these functions besides
 * the GenTL interface; resolve them with dlsym on the same library handle. They act on that
 * producer only, need GCInitLib first (GC_ERR_NOT_INITIALIZED otherwise) and return a GenTL
 * error code (GC_ERR_INVALID_ID for an unknown serial number or interface).
 *
 * Devices are named by serial number, interfaces by their GenTL interface ID or by their
 * configured name (e.g. "GEV-eth0" or "eth0"). What a change
 * does to the lists shows at the consumer's next TLUpdateInterfaceList / IFUpdateDeviceList;
 * what it does to open handles shows at once.
 */

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(GENTL_BUILDING_PRODUCER)
#define KELVANE_SIM_API __attribute__((visibility("default"))) int32_t
#else
#define KELVANE_SIM_API int32_t
#endif

#define KELVANE_SIM_DECLARE(name, params) \
    KELVANE_SIM_API name params;          \
    typedef int32_t(*P##name) params

/* Unplugs a camera: it leaves the device list, its open handles fail with GC_ERR_IO. Like
 * KelvaneSim_SetDeviceLost, unplugging and plugging fire event 1000 on an open device module
 * while customReconnectEnable is on. */
KELVANE_SIM_DECLARE(KelvaneSim_UnplugDevice, (const char *serial));
/* Plugs an unplugged camera back in, with its settings back at their defaults. */
KELVANE_SIM_DECLARE(KelvaneSim_PlugDevice, (const char *serial));
/* lost = 1: the link breaks (the camera leaves the list, open handles fail with GC_ERR_IO);
 * lost = 0: the camera is back (listed and openable again; old handles stay broken). The camera
 * itself kept running meanwhile: it comes back as the link left it, still acquiring and with
 * TLParamsLocked still set, as a GigE Vision camera after a heartbeat time-out, until a host
 * stops and unlocks it (unless its link is resumable, see below). With the system's
 * customReconnectEnable on, an open device module fires event 1000 for each change. */
KELVANE_SIM_DECLARE(KelvaneSim_SetDeviceLost, (const char *serial, int32_t lost));
/* resumable = 1: the camera's link recovers from a KelvaneSim_SetDeviceLost loss with its open
 * handles intact, as with a producer that reconnects by itself. The loss stops the camera's
 * acquisition and sets TLParamsLocked to 0; once back (lost = 0), the handles opened before
 * the loss work again, so AcquisitionStart on them restarts the frames. Default 0. */
KELVANE_SIM_DECLARE(KelvaneSim_SetLinkResumable, (const char *serial, int32_t resumable));
/* Fires event 1000 on the camera's open device module with these raw bytes (at most 1024),
 * under the same conditions as a loss or return: the system's customReconnectEnable on. */
KELVANE_SIM_DECLARE(KelvaneSim_FireReconnectEvent, (const char *serial, const uint8_t *data, uint32_t size));
/* busy = 1: the camera reports being opened by another host (access status BUSY; only a
 * read-only open succeeds). busy = 2: the same, but the camera reports the read-only access
 * it leaves (access status READONLY), as a camera controlled elsewhere does. */
KELVANE_SIM_DECLARE(KelvaneSim_SetDeviceBusy, (const char *serial, int32_t busy));
/* Unplugs / plugs an interface; its cameras go and come with it, and updating the device
 * list of the unplugged interface fails with GC_ERR_NOT_AVAILABLE. The cameras keep their
 * power: like a lost one, each comes back as the link left it (acquiring, parameters locked). */
KELVANE_SIM_DECLARE(KelvaneSim_UnplugInterface, (const char *interfaceId));
KELVANE_SIM_DECLARE(KelvaneSim_PlugInterface, (const char *interfaceId));
/* ignore = 1: the camera takes no address from force-IP commands, which still succeed (as
 * with a camera that never receives them); 0 restores the normal behaviour. */
KELVANE_SIM_DECLARE(KelvaneSim_IgnoreForceIP, (const char *serial, int32_t ignore));
/* The next call of the GenTL function named (e.g. "DSQueueBuffer") fails with error, without
 * doing anything; GC_ERR_SUCCESS cancels a pending failure. */
KELVANE_SIM_DECLARE(KelvaneSim_FailNextCall, (const char *functionName, int32_t error));
/* The next call of the information function named (GCGetInfo, TLGetInfo, TLGetInterfaceInfo,
 * IFGetInfo, IFGetDeviceInfo or DevGetInfo) that asks for infoCommand (a TL_INFO_CMD,
 * INTERFACE_INFO_CMD or DEVICE_INFO_CMD value) fails with error; calls asking for other
 * commands answer as usual. Independent of KelvaneSim_FailNextCall; GC_ERR_SUCCESS cancels.
 * Also for "GCRegisterEvent" with an EVENT_TYPE as infoCommand: the next registration of
 * that type fails, registrations of other types succeed; and for "EventGetData" with an
 * EVENT_TYPE: the next wait on an event of that type fails, waits on other types do not. */
KELVANE_SIM_DECLARE(KelvaneSim_FailNextInfoCall, (const char *functionName, int32_t infoCommand, int32_t error));
/* From now on every query of infoCommand about the camera (IFGetDeviceInfo and DevGetInfo) fails
 * with error, as for a camera that keeps failing to answer; GC_ERR_SUCCESS ends it. */
KELVANE_SIM_DECLARE(KelvaneSim_FailDeviceInfo, (const char *serial, int32_t infoCommand, int32_t error));
/* The next buffer's chunk data is corrupted (chunk mode): 1 the maker chunk 0x73020405 is
 * 4 bytes short, 2 its height exceeds the image's, 3 its lines to skip exceed the height
 * (1-3 when that chunk is enabled), 4 the last trailer claims more bytes than the payload
 * holds (DSGetBufferChunkData then fails with GC_ERR_INVALID_BUFFER); 0 cancels. */
KELVANE_SIM_DECLARE(KelvaneSim_CorruptNextChunkData, (const char *serial, int32_t mode));
/* The next buffer's leader and trailer status (buffer info 1000 and 1001, UINT16). */
KELVANE_SIM_DECLARE(KelvaneSim_SetNextBufferStatus, (const char *serial, uint16_t leaderStatus,
                                                     uint16_t trailerStatus));
/* The data types the next buffer's leader and trailer status (buffer info 1000 and 1001)
 * answer with: INFO_DATATYPE_INT16, _UINT16 (the normal one), _INT32, _UINT32, _INT64, _UINT64
 * or _SIZET, each holding the status value; any other type fails with GC_ERR_INVALID_PARAMETER. */
KELVANE_SIM_DECLARE(KelvaneSim_SetNextBufferStatusType, (const char *serial, int32_t leaderType,
                                                         int32_t trailerType));
/* The camera's next count frames arrive incomplete, as frames that lost the packets of their
 * image's lower half: BUFFER_INFO_IS_INCOMPLETE is true and those rows are left zero. Without
 * chunk mode the frame ends there (SIZE_FILLED and DELIVERED_IMAGEHEIGHT give the upper half);
 * in chunk mode the chunks after the image still arrive. 0 cancels. */
KELVANE_SIM_DECLARE(KelvaneSim_SetIncompleteFrames, (const char *serial, uint32_t count));
/* The camera's next frame is cut off by the stop: it begins once a consumer waits for a new
 * buffer and stays in transfer (its buffer being filled, counted by STREAM_INFO_NUM_STARTED)
 * until the camera executes AcquisitionStop; then it is delivered incomplete, with its image's
 * upper half, and AcquisitionStop reads back as not done until a consumer has taken that buffer,
 * as a camera that stops at the end of its current frame. DSStopAcquisition delivers it too. */
KELVANE_SIM_DECLARE(KelvaneSim_HoldFrameUntilStop, (const char *serial));
/* The camera's next file operation fails (FileOperationStatus Failure, nothing changed). */
KELVANE_SIM_DECLARE(KelvaneSim_FailNextFileOperation, (const char *serial));
/* The camera's next file operation of one kind ("Open", "Close", "Read", "Write" or "Delete")
 * fails the same way; operations of other kinds before it run normally. */
KELVANE_SIM_DECLARE(KelvaneSim_FailFileOperation, (const char *serial, const char *operation));
/* Time a list update takes; an update waits the smaller of this and its own time-out. */
KELVANE_SIM_DECLARE(KelvaneSim_SetUpdateDelay, (uint32_t milliseconds));
/* Time a list update takes whatever its time-out, as a producer that hangs; a stall set shorter
 * (0 ends it) shortens the updates inside theirs. */
KELVANE_SIM_DECLARE(KelvaneSim_SetUpdateStall, (uint32_t milliseconds));
/* How many list updates are inside their stall now. */
KELVANE_SIM_DECLARE(KelvaneSim_GetStalledUpdates, (uint32_t *count));
/* How often the camera executed the command feature of this name (a non-zero write it took)
 * since it last powered on. */
KELVANE_SIM_DECLARE(KelvaneSim_GetCommandExecutions, (const char *serial, const char *command, uint64_t *count));

#undef KELVANE_SIM_DECLARE

#ifdef __cplusplus
}
#endif

#endif /* KELVANE_SIM_CONTROL_H */
