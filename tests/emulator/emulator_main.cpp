// kestrion-emulator: an emulated device for the tests of the client library.
//
// It listens on the loopback interface only, speaks the command protocol from
// the device's side, checks every packet it receives as strictly as a device
// would, logs it, and answers by rule. Tests steer it through a line-based
// control language on stdin or on a loopback control port.
//
// Command line: `kestrion-emulator --help` lists the options (the table kOptionRows
// below) and the control lines (the device's table of control commands).
//
// Once listening it prints one line on stdout:
//   PORTS cmd=N control=N blackhole=N [media=N] http=N   (blackhole=0 when
//                                      there is none; media only with --media;
//                                      http: the web pages, emuhttp.h)
// Exit status: 0 after "quit", 2 when the lifetime ran out, 3 when the parent
// went away, 1 for a bad command line or a failed start.
//
// Control language: one command per line; every answer ends with one line that
// starts with "OK" or "ERR", after zero or more data lines. Numbers are decimal,
// 0x hexadecimal, or negative decimal (taken as 32-bit two's complement).
// Words NAME=VALUE whose NAME starts with an upper-case letter are packet
// attributes; !NAME leaves an attribute out; "..." quotes a value.
//   help                       list the control lines (HELP lines)
//   ports                      OK cmd=N control=N blackhole=N [media=N] http=N
//   conns                      CONN conn=ID peer=ADDR:PORT lines, OK count=N
//   log [from=N] [max=N]       LOG <index> <line> lines, OK next=<index>
//   loginflag N|random [ret=R] "LoginFlag" and "Ret" of the default reply to 26
//   reply REQ REP [delay=MS] [times=N] [count=N] [echo=FIELD] [echofrom=ATTR]
//         [Name=Value ...] [!Name ...]
//                              answer requests of type REQ with a packet of type
//                              REP: its known attributes with default values,
//                              then the given ones. echo=FIELD puts the request's
//                              serial into FIELD, or with echofrom=ATTR the
//                              value of the request's attribute ATTR. delay sends
//                              it later without holding up other answers;
//                              times=2 answers twice; count=N applies the rule
//                              to the next N requests only.
//   error REQ [delay=MS] [times=N] [count=N]
//                              answer with the error header (flag 1, length 0)
//   drop REQ [count=N]         never answer REQ
//   default REQ|all            remove the rule(s); built-in answers apply again
//   silence on|off             answer nothing at all (everything is still logged)
//   send [conn=N] [id=T] [serial=S] [flag=F] [delay=MS] [Name=Value ...]
//                              send a packet of type T unasked (to every open
//                              connection unless conn= names one); without id a
//                              header-only packet. The serial defaults to a
//                              counter from 0x10000. The library's answer to a
//                              notice or request sent this way is matched by
//                              serial and type.
//   malformed KIND [conn=N] [serial=S] [id=T] [Name=Value ...] [...]
//                              send a faulty packet built on a packet of type T
//                              (default 78, the heartbeat notice):
//                                badmagic [magic=X]    magic 0x05011150 or X
//                                badversion [version=X] version 0x1002 or X
//                                badcount [count=X]    count word 7 or X
//                                headeronly [flag=F]   36 bytes, length 0
//                                oversize [length=N]   a header announcing
//                                                      max-body + 1 bytes
//                                dribble [gap=MS]      one byte per write
//                                unknownid [value=TEXT] [element=NAME]
//                                                      "ID" 999 or TEXT
//                                deep [depth=N]        nested N levels (80)
//                                notxml                a body that is no XML
//                                nonul                 no terminating NUL
//                                coalesce              two packets in one write
//                                cuthdr                half a header, then close
//                                cutbody               header, half the body,
//                                                      then close
//   close [conn=N]             close the command connection(s)
//   quit                       exit with status 0
//
// Logins. The login request (24) is checked: the user must be known, its
// "LoginFlag" must be 32 lower-case hex digits that the user's password
// deciphers to "%8x%8x" of (flag handed out on this connection + K) and the
// client number c (1..32767). The reply (25) carries CmdReply 0, the media
// port as "TCPPort" and "RTPPort", the command port as "CmdPort", c + K as
// "LoginFlagClient" and one record per offered device function at the
// library's default version; unknown user 21, failed proof 22, too many
// logins 25. K is the build's KESTRION_LOGIN_CONSTANT.
//   user add NAME:PASSWORD | user remove NAME
//   login [refuse=CODE [count=N]] [check=right|wrong|N] [cmdport=N|actual]
//         [tcpport=N|actual] [rtpport=N|actual] [maxlogins=N]
//                              refuse=CODE answers the next (count) logins with
//                              CmdReply CODE (21..28 or any; 0 stops it);
//                              check=wrong sends c + K + 1, check=N sends N
//   function NAME|INDEX MAJOR.MINOR.REVISION|on|off
//   function default|list      the function records of the login reply
//   logins                     LOGGEDIN conn=ID user="U" lines, OK count=N
//   heartbeat MS|off [conn=N]  notice period (of the device, or of one
//                              connection); the first notice comes one period
//                              after the login
//   heartbeat now [conn=N]     one notice at once on logged-in connections
//   forcedelete [conn=N] [close=MS|never]
//                              send 173 on logged-in connections; once 174
//                              answers it, close the connection after MS
//                              (default 100); later logins of that user are
//                              logged as RELOGIN
//   probe v1|off [reply=HEX]   answer the five-byte probe with HEX (default
//                              01000200), or do not answer it
//   transparent [cmdreply=N] [responselen=N|echo] [response=TEXT|echo] [size=N]
//   transparent default        the answer to TransparentData (259), checked for
//                              Version, Request, RequestLen in this order: 260
//                              with Version 0, CmdReply (0), Response (the
//                              Request text, TEXT, or size generated letters)
//                              and ResponseLen (RequestLen echoed, or N); logs
//                              TRANSPARENT conn=ID serial=S requestlen=L text=T
//                              where T is the text's length
//   register port=N [host=ADDR] [from=ADDR] [count=N] [repeat=N] [silent=1]
//            [bare=1] [Name=V ...] [!Name ...]
//                              connect count times to a command server as a
//                              device (from a local loopback source address)
//                              and send DeviceRegister (80) repeat times on
//                              each, or nothing with silent, or an element
//                              without attributes with bare; each reply (81) is
//                              checked: REGISTERED conn=ID ... ok=1 when its
//                              CenterTime is the UTC time within 2 s
//   Logout (28) ends the login and its notices; 116 is answered with 117
//   (Version 1, CmdReply 0) on any connection.
//
// Media port. The first packet of a media connection must be the flag packet
// (media header of version 0x1001, depict length 4, data length 0) whose
// 4-byte depict is the media session number; the device answers with a
// header and a 4-byte depict. Later packets from the library are logged.
//   media answer [reply=0|1|N|none] [expect=N|any|session]
//                              the answer to the flag (default 0); with expect
//                              any other flag is answered 1; expect=session
//                              accepts only the number of a stream, playback
//                              or talk-back (below) that has no media
//                              connection yet
//   media send [mconn=N] [type=T] [depict=LEN] [depicthex=HEX] [data=LEN]
//              [seq=S] [count=K] [gap=MS] [magic=X] [version=X]
//                              K single packets, sequence S, S+1, ...: the
//                              depict is HEX then zeros up to LEN bytes, data
//                              byte i of sequence s is (s * 131 + i) & 0xFF;
//                              type is only logged
//   media segments [mconn=N] [n=K] [depict=LEN] [depicthex=HEX] [data=LEN]
//                  [seq=S] [count=C]
//                              segmented packets (0x1002) of K segments, each a
//                              28-byte segment header, the depict and data of
//                              sequence s + j for segment j
//   media close|reset [mconn=N] close the media connection(s), or reset them
//   mconns                     MCONN mconn=ID peer=ADDR:PORT lines, OK count=N
//
// Live and remote-desktop streams. The device answers 136 (create), 138
// (start), 140 (stop), 142 (destroy) with 137, 139, 141, 143, and 261
// (connect), 263 (disconnect), 265 (operate), 267 (start), 269 (stop) with
// 262, 264, 266, 268, 270. Their attributes must come in the library's order
// (136: Channel Mode Type; 261: Channel; 265: MediaSession OperateType Action
// PosX PosY; the others: MediaSession), each the signed decimal text of a u32;
// otherwise the error header answers. A create or connect hands out a media
// session number (1, 2, ..., never 0 or 0xFFFFFFFF) with Result 0; a start,
// stop, destroy, disconnect or operate naming a number not handed out, one of
// the other kind or one of another command connection gets Result 1 (and a
// REFUSE reason=session line). A repeated start is answered 0. A media
// connection whose accepted flag is a stream's number is bound to it; once the
// stream is started and bound, frames flow on it until a stop, destroy or
// disconnect (the socket stays open) or the end of the media connection (the
// stream is then forgotten). A frame is a single packet (or one segment of a
// segmented packet) with the 48-byte live depict: Channel, Serial (rising by 1
// from 0xFFFFFFFF on to 1, and going on across stop and start), Info 0, the
// time record (UTC year, month, day, hour, minute, second, millisecond,
// weekday, in the wire order t0 t1 t3 t4 t5 t6 t7 t2), FrameType, count 3 and
// three zero Flags; then the data, byte i of the frame with serial n being
// (n * 131 + i) & 0xFF.
//   stream refuse REQ [result=R] [count=N] | stream refuse REQ off
//                              answer request REQ (one of the nine above) with
//                              Result R (default 5; a refused create or connect
//                              carries MediaSession 0 and makes no stream)
//   stream session auto|none|N [count=N]
//                              the MediaSession of the next create/connect
//                              replies: a fresh number, left out (no stream is
//                              made), or N (e.g. 0xFFFFFFFF, written -1)
//   stream frames [default] [rate=N] [size=N] [segments=K] [frametype=T]
//                 [channel=C|request] [stamp=on|off] [time=now|fixed]
//                 [count=N] [serial=S]
//                              the frames of flows started from now on: N
//                              packets a second (default 25, at most 100000; 0
//                              as fast as the socket takes them), N data bytes
//                              per frame (default 1024), single packets or
//                              segmented ones of K frames, frame type T (1),
//                              the channel of the request or C, the send time
//                              as CLOCK_MONOTONIC nanoseconds, big-endian, in
//                              data bytes 0..7 (stamp=on, size 8 or more), the
//                              fixed time 2019-03-05 10:20:30.500 weekday 5,
//                              at most N packets per flow (0 no limit), first
//                              serial S of a new stream (default 1)
//   stream list                STREAM session=N kind=live|desktop conn=C
//                              channel=.. mode=.. type=.. started=0|1 mconn=M
//                              flowing=0|1 muted=0|1 sent=P next=S lines,
//                              OK count=N
//   stream gap [session=N] [skip=K]    leave K serials (default 1) out before
//                                      the next frame
//   stream serial value=S [session=N]  the next frame carries serial S
//   stream mute on|off [session=N]     send nothing, keeping the socket open
//                                      (serials go on without a gap after it)
//   stream kill [session=N] [how=close|reset]
//                              end the stream's media connection (orderly or
//                              with a reset); OK streams=N
//
// Playback. The device answers 124 (create) and 185 (multi-type create) with
// 125 (CmdReply Version MediaFlag), 126 (destroy) with 127, 128 (seek) with
// 129, 130 (control) with 131 (Operation CmdReply Version), 132 (insert) with
// 133 and 134 (remove) with 135 (CmdReply Version each; Version is "0"). The
// requests are checked strictly: 124/185 carry Version and one child
// "HistoryStreamPara" (DiskGroup Channel EnableEndTime StreamType TransportType
// StreamMediaType TaskType) holding "BeginTime" then "EndTime" (Year Month Day
// Hour Minute Second); 128 carries Operation MediaFlag StreamFlag and one child
// "PosTime"; 126 Version MediaFlag; 130 Operation MediaFlag Speed; 132
// MediaFlag Channel; 134 Channel MediaFlag. A wrong order, a missing or extra
// attribute or child, or a value that is not the signed decimal text of a u32
// gets the error header (REFUSE reason=attributes|value|children). A create
// hands out a fresh MediaFlag (from the streams' range: never 0 or
// 0xFFFFFFFF); a request naming a MediaFlag not handed out, or one of another
// command connection, gets CmdReply 1 (REFUSE reason=mediaflag). 130
// Operation 1 starts the flow of frames (the "playback frames" settings in
// force then, a fresh count), 2 stops it (the socket stays open), 3 keeps
// Speed; any other Operation gets CmdReply 1. 128 makes its StreamFlag the
// Flags[0] of every later frame; 132/134 add/remove a channel of the set of the
// playback's media connection; 126 forgets the playback. A media connection
// whose flag is a playback's MediaFlag is bound to it; the playback outlives
// the end of its media connection (media=closed) until a 126. Frames are
// never sent before the first start, except those asked for by "playback send".
// A frame is a single packet with the 44-byte playback depict: Channel, Info
// 0, the time record (wire order t0 t1 t3 t4 t5 t6 t7 t2), FrameType, count 3,
// Flags[0] (the StreamFlag in force, or flag=F), Flags[1] = the frame's number
// on this playback (1, 2, ... across flows and sends), Flags[2] 0; then the
// data, byte i of frame number n being (n * 131 + i) & 0xFF. A peer that does
// not read holds up only its own playback's sender, never a request, a
// control line or another connection.
//   playback frames [default] [rate=N] [size=N] [count=N] [frametype=T]
//                   [channel=own|cycle|C] [flag=current|F]
//                   [time=fixed|now|begin|Y,M,D,h,m,s] [step=S] [flow=on|off]
//                              the frames of flows started from now on: N a
//                              second (default 25; 0 as fast as the socket
//                              takes them), N data bytes (1024), frame type T
//                              (1), at most N per start (0 no limit), the
//                              create's Channel, C, or a cycle over the
//                              channel set; Flags[0] the StreamFlag or F; the
//                              time 2019-03-05 10:20:30 (t7 500, t2 5), the
//                              clock's UTC, the create's BeginTime or the
//                              given one (t7 and t2 0 for these two), S
//                              seconds later per frame of one flow or send;
//                              flow=off: a start sends nothing by itself (only
//                              "playback send" frames go out)
//   playback send [mediaflag=M] [count=N] [rate=N] [size=N] [frametype=T]
//                 [channel=...] [flag=...] [time=...] [step=S]
//                              queue N frames (default 1, as fast as the socket
//                              takes them; other options default to the frame
//                              settings) on the media connection of playback M
//                              (every bound playback without mediaflag),
//                              whatever its start state; OK playbacks=K frames=N
//   playback busy REQ [count=N] | playback busy REQ off
//                              answer the next N (default 1; 0 for ever)
//                              requests of type REQ (124..134, 185) with
//                              CmdReply 2, changing nothing
//   playback refuse REQ [cmdreply=R] [count=N] | playback refuse REQ off
//                              answer REQ with CmdReply R (default 5), changing
//                              nothing (a refused create carries MediaFlag 0)
//   playback list              PLAYBACK mediaflag=M conn=C id=124|185
//                              channel=CH channels=A,B|none started=0|1
//                              streamflag=K speed=S mconn=N
//                              media=none|open|closed sent=P queued=Q
//                              waiting=0|1 (a send waits for room) lines,
//                              OK count=N
//   playback kill [mediaflag=M] [how=close|reset]
//                              end the playback's media connection (orderly or
//                              with a reset); OK playbacks=N
//
// Talk-back. The device answers 148 (Channel VoiceMode TransferMode) with 149
// (MediaFlag CmdReply) and a fresh MediaFlag, 150 and 152 (MediaSession) with
// 151 and 153 (Result), 154 (MediaFlag) with 155 (CmdReply), checked like the
// playback requests (unknown or foreign numbers: 1, REFUSE reason=mediaflag).
// 154 forgets the talk-back; one whose media connection ended is kept until
// then, so the library's recovery (154 for the old flag, 148, the new flag,
// 150) is accepted. A media connection whose flag is a talk-back's MediaFlag is
// bound to it. Every packet the library sends on it is checked: a single
// packet (version 0x1001), count word 3 and zero reserved words, a 44-byte
// depict holding Channel = the talk-back's channel, Info 0, Time 0, FrameType
// 0, count 3, Flags 0 0 0; it is logged (TALKAUDIO or TALKREFUSE) with its
// index (0, 1, ... over every packet of the talk-back) instead of MEDIARECV.
// Audio the device sends is single packets with the 44-byte depict (Channel,
// count 3, all else 0), byte i of the packet with index k (0, 1, ... over the
// talk-back's sent packets) being (k * 131 + i) & 0xFF.
//   talk refuse REQ [result=R] [count=N] | talk refuse REQ off
//                              answer REQ (148..154) with CmdReply or Result R
//                              (default 5), changing nothing (a refused create
//                              carries MediaFlag 0)
//   talk send [mediaflag=M] [count=N] [size=N] [rate=N]
//                              queue N packets (default 1) of N bytes (320) at
//                              N a second (0, default: as fast as the socket
//                              takes them); OK talks=K packets=N
//   talk list                  TALK mediaflag=M conn=C channel=CH voicemode=V
//                              transfermode=T started=0|1 mconn=N
//                              media=none|open|closed received=R refused=X
//                              bytes=B sent=S queued=Q lines, OK count=N
//   talk kill [mediaflag=M] [how=close|reset]
//                              end the talk-back's media connection; OK talks=N
//
// Remote commands. The 19 one-shot requests (92..114, 186, 189..199) are checked
// field by field: attribute names and order, numbers as signed decimal text,
// ranges (operation 1..29, lock 0|1, image format 1..4, disk operation 1..9,
// disk group type 1..4, stream type 1..6 or 1..31, SplitNum 1..16 with one
// ChanList character 48 + channel per window, each once, Reserved 0), text
// lengths, the panel's child "Reserve" with Reserve_0..2, and a login on the
// connection; a fault is a REFUSE (reason command-...) and the error header.
// Each request is logged as
//   COMMAND conn=ID serial=S id=T element=NAME answer=reply|busy|silent|error
//           delay=MS doc="<the packet element as printed, lines joined>"
// and answered with its default reply (result 0, DataSize 4096, ...) unless:
//   command REQ [answer=reply|silent|error] [delay=MS] [jitter=MS]
//         [busy=N|always] [count=N] [reserve=A,B,C|none]
//         [echo=FIELD echofrom=ATTR] [Name=Value ...] [!Name ...]
//                              busy answers the next N (or every) requests with
//                              result 2 first; then the reply takes the given
//                              attributes, leaves out !Name (also Reserve_i),
//                              copies request attribute ATTR into FIELD, comes
//                              after delay plus 0..jitter ms (fixed per serial),
//                              for the next count requests (0 for ever)
//   command REQ off | command off
// The rules (reply, error, drop) win over these answers as over all others.
//
// Events. 68 (EventSubscribe), 70 (EventUnsubscribe) and 271 (EventSubscribe,
// the extended channel) must carry exactly "EventType", a u32 in signed
// decimal (else REFUSE reason=attrs and the error header); each is logged as an
// EVENTMASK line. 68 and 70 are answered with 69 and 71, CmdReply 0, on any
// connection. 271 is answered with 272: CmdReply 0 and a fresh MediaSession,
// which names an event channel; a media connection whose accepted flag is that
// number becomes the channel (EVCHANBIND). Notices (72) go out with serial 0;
// depicts on a channel carry the 36-byte event depict (event type, additional,
// Param1..3, count 3, three zero words) and byte i of the data of packet k of
// one line is (k * 131 + i) & 0xFF. Param1 is k unless p1= is given.
//   event channel [default|silent|error] [reply=R] [session=auto|none|N]
//                 [delay=MS]
//                              how the next 271 are answered: CmdReply R (a
//                              channel only with 0), a fresh session, none
//                              (left out) or N, MS ms late; silent answers
//                              nothing, error the error header
//   event notice [conn=N] [type=T] [p1=A] [p2=B] [p3=C] [message=TEXT]
//                [size=N] [count=K] [rate=R] [stamp=on]
//                              K notices (default type 1, one) on logged-in
//                              connections, R a second (0: as fast as the
//                              socket takes them); size=N an EventMessage of N
//                              characters; stamp puts CLOCK_MONOTONIC ns into
//                              Param2 (high) and Param3 (low); OK count=conns
//   event depict [chan=S] [type=T] [add=A] [p1=] [p2=] [p3=] [size=N]
//                [count=K] [rate=R] [depict=LEN] [stamp=on]
//                              K depicts with N data bytes on the bound
//                              channel(s); depict=LEN sends LEN depict bytes
//                              (the depict cut or padded with zeros); stamp puts
//                              CLOCK_MONOTONIC ns into data bytes 0..7
//   event kill [chan=S] [how=close|reset]
//                              end the channel's media connection
//   event list                 EVCHAN session=S conn=C mconn=M mask=X sent=N
//                              state=bound|waiting lines, OK count=N
// Log lines of events: EVENTMASK conn=ID serial=S id=68|70|271 mask=M;
// EVCHAN session=S conn=ID mask=M; EVCHANBIND session=S mconn=ID
// result=bound|taken; EVCHANGONE session=S mconn=ID sent=N; EVSENT
// kind=notice conn=ID sent=N | kind=depict session=S sent=N.
//
// Log lines (one per event; attributes in document order, values escaped):
//   CONNECT conn=ID peer=ADDR:PORT
//   RECV conn=ID serial=S flag=F length=L [id=T element=NAME children=N @Attr="v" ...]
//   REFUSE conn=ID serial=S reason=WORD detail="..."
//   ERRHDR conn=ID serial=S                the library's error answer
//   NOANSWER conn=ID serial=S id=T reason=silence|drop
//   SEND conn=ID serial=S flag=F length=L [id=T element=NAME children=N @Attr="v" ...]
//   SENDFAIL ..., INJECT conn=ID kind=K serial=S bytes=N, TRUNCATED conn=ID ...
//   CLOSE conn=ID reason=eof|error|refused|control|stopping|forced
//   EXIT reason=quit|lifetime|parent
//   CONNECT conn=ID peer=ADDR:PORT role=register   a register connection
//   LOGIN conn=ID user="U" result=R client=C [detail="..."]
//   LOGOUT conn=ID user="U"
//   RELOGIN conn=ID user="U" after=forced
//   HEARTBEAT conn=ID serial=S CmdReply=R NetDataFlow=N NetHistoryDataFlow=M
//   HEARTBEAT-MISSED conn=ID serial=S      no answer before the next notice
//   FORCED conn=ID serial=S user="U" Reserver=V
//   REGISTERED conn=ID serial=S CenterTime="..." ok=0|1
//   REGISTERFAIL port=N errno=E
//   PROBE conn=ID answered=0|1 reply=HEX
//   MCONNECT mconn=ID peer=ADDR:PORT, MCLOSE mconn=ID reason=...
//   MEDIAFLAG mconn=ID flag=F reply=R|none
//   MEDIARECV mconn=ID version=0x00001001 depict=D data=L depicthex=HEX fnv=H
//   MEDIARECV mconn=ID version=0x00001002 segments=K data=L segI=D/L/H ...
//                                          (H: 32-bit FNV-1a of the data)
//   MEDIASEND mconn=ID kind=flagreply|send|segments ..., MREFUSE mconn=ID
//   reason=header|reserved|flag|segment detail="...", MTRUNCATED mconn=ID
//   STREAM conn=ID serial=S kind=live|desktop op=create|start|stop|destroy|
//          connect|disconnect channel=C [mode=M type=T] session=N|none
//          result=R [refused=knob|unknown-session|other-kind|other-connection]
//   OPERATE conn=ID serial=S session=N OperateType=A Action=B PosX=X PosY=Y
//          result=R [refused=...]          the mouse operation
//   STREAMBIND mconn=ID session=N result=bound|unknown|taken [mconn-bound=M]
//   FLOW session=N mconn=M event=start rate=R size=Z segments=K frametype=T
//        channel=C, FLOW ... event=end reason=count|stop|destroy|media|send|
//        replaced|stopping packets=P serial=LAST
//   STREAMGONE session=N reason=media-closed
//   STREAMCTL session=N gap skip=K|serial value=S|mute on|off|kill how=H
//   PLAYBACK conn=ID serial=S op=create id=124|185 Version=V DiskGroup=..
//            Channel=.. EnableEndTime=.. StreamType=.. TransportType=..
//            StreamMediaType=.. TaskType=.. BeginTime=Y,M,D,h,m,s
//            EndTime=Y,M,D,h,m,s mediaflag=M|none cmdreply=R
//            [refused=busy|knob] at=MS
//   PLAYBACK conn=ID serial=S op=destroy|seek|ctl|insert|remove id=T
//            mediaflag=M [Version=V | Operation=2 StreamFlag=K
//            PosTime=Y,M,D,h,m,s | Operation=O Speed=X | Channel=C
//            [channels=A,B|none]] cmdreply=R [refused=busy|knob|
//            unknown-mediaflag|other-connection|operation] at=MS
//                                          (values unsigned decimal; at= ms
//                                          since the device started)
//   PLAYBACKBIND mconn=ID mediaflag=M result=bound|taken [mconn-bound=N]
//   PBFLOW mediaflag=M mconn=ID event=start rate=.. size=.. frametype=..
//          count=.. channel=own|cycle|C flag=current|F time=.. step=..
//          flow=on streamflag=K
//   PBFLOW mediaflag=M mconn=ID event=end reason=stop|count|restart|destroy|
//          media|send|stopping frames=P first=N last=N   (N: Flags[1])
//   PBSEND mediaflag=M mconn=ID event=queued <the settings as above>
//   PBSEND mediaflag=M mconn=ID event=done frames=P first=N last=N
//   PBSEND mediaflag=M mconn=ID event=dropped frames=P reason=...
//   PLAYBACKGONE mediaflag=M mconn=ID reason=media-closed|after-destroy sent=P
//   PLAYBACKCTL mediaflag=M kill how=close|reset
//   TALK conn=ID serial=S op=create Channel=C VoiceMode=V TransferMode=T
//        mediaflag=M|none cmdreply=R [refused=knob] at=MS
//   TALK conn=ID serial=S op=start|stop|destroy mediaflag=M
//        result=R|cmdreply=R [refused=knob|unknown-mediaflag|
//        other-connection] at=MS
//   TALKBIND mconn=ID mediaflag=M result=bound|taken [mconn-bound=N]
//   TALKAUDIO mediaflag=M mconn=ID index=K length=L fnv=0xHHHHHHHH
//                                          (32-bit FNV-1a of the data)
//   TALKREFUSE mediaflag=M mconn=ID index=K reason=version|header|
//              depict-length|depict length=L detail="..."
//   TALKSEND mediaflag=M mconn=ID index=K length=L fnv=0xHHHHHHHH
//   TALKSEND mediaflag=M mconn=ID event=dropped packets=P reason=...
//   TALKGONE mediaflag=M mconn=ID reason=media-closed|after-destroy
//            received=R refused=X sent=S
//   TALKCTL mediaflag=M kill how=close|reset
//   Refusals of the login checks: REFUSE ... reason=login-ip|login-mac
//   (logged only), heartbeat-cmdreply, heartbeat-counter (a byte counter
//   that is not the signed decimal text of a u32), centertime.
// A refused header (bad magic, bad version, a body over the limit) closes the
// connection; any other refused packet is answered with the error header.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "emudevice.h"
#include "emudiscovery.h"
#include "emuhttp.h"

namespace {

using kst_emu::Device;
using kst_emu::DeviceOptions;

constexpr size_t kMaxControlClients = 16;
constexpr size_t kMaxLineLength = 65536;
constexpr int kLoopSliceMs = 100;

struct Options {
  std::string bind = "127.0.0.1";
  std::vector<std::string> alsoBind;
  bool media = false;
  uint32_t mediaPort = 0;
  uint32_t port = 0;
  uint32_t controlPort = 0;
  bool blackhole = false;
  uint32_t blackholePort = 0;
  uint32_t maxLifetimeSec = 600;
  int64_t parentPid = 0;
  std::string logPath;
  bool verbose = false;
  bool readStdin = true;
  std::vector<std::string> exec;
  bool sampleDevice = false;
  DeviceOptions device;
};

[[noreturn]] void Usage(const char* why) {
  std::fprintf(stderr, "kestrion-emulator: %s (kestrion-emulator --help lists the options)\n", why);
  std::exit(1);
}

uint32_t NumberArg(const char* text, uint64_t max, const char* what) {
  errno = 0;
  char* end = nullptr;
  const unsigned long long v = std::strtoull(text, &end, 0);
  if (errno || !end || *end || text[0] == '-' || v > max) Usage(what);
  return static_cast<uint32_t>(v);
}

// The command line: one row per option, its value's name (nullptr for a switch), the text
// --help shows and what it sets. ParseOptions and --help both walk this table.
struct OptionRow {
  const char* name;
  const char* value;
  const char* help;
  void (*apply)(Options& o, const char* value);
};

// What --sample-device seeds: the control lines of a plausible recorder, run before the --exec
// lines, so that a host program of one's own finds an identity (read 123), wired network
// settings (read 101: DHCP, address, DNS servers), a day of recordings and of files on
// channel 1 (2026-01-05, time texts YYYYMMDDhhmmss), a file to download under any name and
// a live stream (with --media).
const char* const kSampleDevice[] = {
    "config put 123 0xFFFFFFFF <DeviceInfo BoardType=\"3\" TypeName=\"NVR-S8\" SerialNum=\"S8-2026-0001\" "
    "HardwareVersion=\"1.0\" SoftwareVersion=\"4.2.0\" DspVersion=\"2.1\" VideoInChannels=\"8\" "
    "AudioInChannels=\"2\" AlarmInChannels=\"4\" AlarmOutChannels=\"2\" VGAChannels=\"1\" "
    "SpotOutChannles=\"1\" VoiceInChannels=\"1\" />",
    "config put 101 0x1 <DHCPCfg DhcpEnable=\"0\" />",
    "config put 101 0x4 <NetEth IPAddress=\"192.168.1.64\" SubnetMask=\"255.255.255.0\" Gateway=\"192.168.1.1\" "
    "MacAddress=\"00:1A:2B:3C:4D:5E\" />",
    "config put 101 0x20 <DNSCfg PrimaryDNS=\"192.168.1.1\" SecondaryDNS=\"192.168.1.2\" />",
    "query store kind=history channel=1 day=20260105 count=48",
    "query store kind=file channel=1 day=20260105 count=6",
    "transfer file size=1048576 seed=7",
    "stream frames rate=25 size=2000 frametype=1",
};

const OptionRow kOptionRows[] = {
    {"--bind", "ADDR", "listen address, 127.0.0.0/8 only (default 127.0.0.1)",
     [](Options& o, const char* v) { o.bind = v; }},
    {"--port", "N", "command port; 0 lets the kernel choose (default 0)",
     [](Options& o, const char* v) { o.port = NumberArg(v, 65535, "bad --port"); }},
    {"--control-port", "N", "control port; 0 lets the kernel choose (default 0)",
     [](Options& o, const char* v) { o.controlPort = NumberArg(v, 65535, "bad --control-port"); }},
    {"--blackhole", nullptr,
     "also open a listener that never accepts: its backlog is filled, so connects to it hang until their time-out",
     [](Options& o, const char*) { o.blackhole = true; }},
    {"--blackhole-port", "N", "the same on a chosen port",
     [](Options& o, const char* v) {
       o.blackhole = true;
       o.blackholePort = NumberArg(v, 65535, "bad --blackhole-port");
     }},
    {"--login-flag", "N|random",
     "\"LoginFlag\" of the LoginGetFlagReply (default 0x12345678); random: a new one for every request",
     [](Options& o, const char* v) {
       if (std::string(v) == "random")
         o.device.loginFlagRandom = true;
       else
         o.device.loginFlag = NumberArg(v, 0xFFFFFFFFull, "bad --login-flag");
     }},
    {"--max-body", "N", "largest body accepted, at most 64 MiB (default 524252)",
     [](Options& o, const char* v) { o.device.maxBody = NumberArg(v, 64u << 20, "bad --max-body"); }},
    {"--max-lifetime", "S", "exit after S seconds, 1..86400 (default 600)",
     [](Options& o, const char* v) {
       o.maxLifetimeSec = NumberArg(v, 86400, "bad --max-lifetime");
       if (o.maxLifetimeSec == 0) Usage("--max-lifetime must be at least 1");
     }},
    {"--parent-pid", "P",
     "exit at once if the parent is not P (closes the race with the parent-death signal, which is always armed)",
     [](Options& o, const char* v) { o.parentPid = NumberArg(v, 0x7FFFFFFFull, "bad --parent-pid"); }},
    {"--log", "FILE", "append every log line to FILE", [](Options& o, const char* v) { o.logPath = v; }},
    {"--verbose", nullptr, "copy every log line to stderr", [](Options& o, const char*) { o.verbose = true; }},
    {"--exec", "LINE", "run a control line before the ports are reported (may be repeated)",
     [](Options& o, const char* v) { o.exec.push_back(v); }},
    {"--sample-device", nullptr,
     "seed a plausible recorder before the --exec lines: identity, network settings, a day of recordings and "
     "files, a file to download, a live stream (the control lines are listed below)",
     [](Options& o, const char*) { o.sampleDevice = true; }},
    {"--no-stdin", nullptr, "do not read control lines from stdin",
     [](Options& o, const char*) { o.readStdin = false; }},
    {"--also-bind", "ADDR",
     "listen on ADDR (127.0.0.0/8) too, on the same command and media ports (may be repeated: many devices on one "
     "port)",
     [](Options& o, const char* v) { o.alsoBind.push_back(v); }},
    {"--media", nullptr, "open a media port (the kernel chooses it)", [](Options& o, const char*) { o.media = true; }},
    {"--media-port", "N", "open the media port N",
     [](Options& o, const char* v) {
       o.media = true;
       o.mediaPort = NumberArg(v, 65535, "bad --media-port");
     }},
    {"--user", "NAME:PASSWORD", "an account of the device (may be repeated)",
     [](Options& o, const char* v) {
       const std::string u = v;
       const size_t colon = u.find(':');
       if (colon == std::string::npos || colon == 0) Usage("--user takes NAME:PASSWORD");
       o.device.users[u.substr(0, colon)] = u.substr(colon + 1);
     }},
    {"--heartbeat", "MS",
     "period of the heartbeat notices on every logged-in connection, 0 for none (default 5000)",
     [](Options& o, const char* v) { o.device.heartbeatMs = NumberArg(v, 600000, "bad --heartbeat"); }},
    {"--probe-v1", nullptr, "answer the five-byte version probe (00 00 01 00 00) on the command port with 01 00 02 00",
     [](Options& o, const char*) { o.device.probeV1 = true; }},
    {"--max-connections", "N",
     "command (and, apart, media) connections served at once, at most 4096 (default 1024)",
     [](Options& o, const char* v) { o.device.maxConnections = NumberArg(v, 4096, "bad --max-connections"); }},
};

// --help: the options of the table above, then the control lines of the device's own table.
[[noreturn]] void Help() {
  std::printf("usage: kestrion-emulator [OPTION]...\n"
              "An emulated device on the loopback interface. Once listening it prints\n"
              "  PORTS cmd=N control=N blackhole=N [media=N] http=N\n"
              "and takes control lines on stdin and on the control port.\n\nOptions\n");
  for (const OptionRow& row : kOptionRows) {
    const std::string left = std::string(row.name) + (row.value ? std::string(" ") + row.value : "");
    std::printf("  %-22s %s\n", left.c_str(), row.help);
  }
  std::printf("  %-22s %s\n", "--help", "show this text and exit");
  std::printf("\nThe control lines --sample-device runs\n");
  for (const char* line : kSampleDevice) std::printf("  %s\n", line);
  std::printf("\nControl lines (every answer ends with a line that starts with OK or ERR)\n");
  for (const std::string& line : Device::ControlUsage()) std::printf("  %s\n", line.c_str());
  std::fflush(stdout);
  std::exit(0);
}

Options ParseOptions(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--help" || a == "-h") Help();
    const OptionRow* row = nullptr;
    for (const OptionRow& r : kOptionRows)
      if (a == r.name) row = &r;
    if (!row) Usage(("unknown option " + a).c_str());
    const char* value = nullptr;
    if (row->value) {
      if (i + 1 >= argc) Usage((a + " needs " + row->value).c_str());
      value = argv[++i];
    }
    row->apply(o, value);
  }
  return o;
}

int Listen(const in_addr& addr, uint32_t port, int backlog, uint16_t* bound) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  const int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr = addr;
  sa.sin_port = htons(static_cast<uint16_t>(port));
  if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || ::listen(fd, backlog) != 0) {
    ::close(fd);
    return -1;
  }
  socklen_t len = sizeof sa;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
  *bound = ntohs(sa.sin_port);
  return fd;
}

// Fills the accept queue of a listener with backlog 0 that is never accepted
// from: once one connection waits in it, the kernel drops further SYNs and
// every later connect hangs until its own time-out.
std::vector<int> FillBacklog(const in_addr& addr, uint16_t port) {
  std::vector<int> fillers;
  for (int attempt = 0; attempt < 4; ++attempt) {
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (s < 0) break;
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr = addr;
    sa.sin_port = htons(port);
    const int r = ::connect(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    bool connected = r == 0;
    if (r != 0 && errno == EINPROGRESS) {
      pollfd p{s, POLLOUT, 0};
      if (::poll(&p, 1, 200) == 1) {
        int err = 0;
        socklen_t len = sizeof err;
        ::getsockopt(s, SOL_SOCKET, SO_ERROR, &err, &len);
        connected = err == 0;
      }
    }
    if (!connected) {
      ::close(s);  // this one is not queued: the queue is full
      return fillers;
    }
    fillers.push_back(s);
  }
  return fillers;
}

std::string PeerText(const sockaddr_in& sa) {
  char buf[INET_ADDRSTRLEN] = {0};
  ::inet_ntop(AF_INET, &sa.sin_addr, buf, sizeof buf);
  return std::string(buf) + ":" + std::to_string(ntohs(sa.sin_port));
}

struct ControlClient {
  int fd = -1;
  std::string pending;
};

// Runs every whole line in `buffer` and returns the answers.
std::string RunLines(Device& device, std::string* buffer) {
  std::string answer;
  size_t nl;
  while ((nl = buffer->find('\n')) != std::string::npos) {
    const std::string line = buffer->substr(0, nl);
    buffer->erase(0, nl + 1);
    std::vector<std::string> out;
    device.Execute(line, &out);
    for (const std::string& o : out) answer += o + "\n";
  }
  if (buffer->size() > kMaxLineLength) {
    buffer->clear();
    answer += "ERR line too long\n";
  }
  return answer;
}

bool WriteAllFd(int fd, const std::string& s, bool socket) {
  size_t done = 0;
  while (done < s.size()) {
    const ssize_t r = socket ? ::send(fd, s.data() + done, s.size() - done, MSG_NOSIGNAL)
                             : ::write(fd, s.data() + done, s.size() - done);
    if (r < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(r);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // "--discovery" first: the UDP devices of the discovery protocol instead, with their own
  // command line (emudiscovery.cpp).
  if (argc > 1 && std::strcmp(argv[1], "--discovery") == 0) return kst_emu_discovery::RunDiscoveryRole(argc, argv);
  ::signal(SIGPIPE, SIG_IGN);
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  const Options o = ParseOptions(argc, argv);
  const pid_t parentAtStart = ::getppid();
  if (o.parentPid && parentAtStart != static_cast<pid_t>(o.parentPid)) return 3;

  in_addr addr{};
  if (::inet_pton(AF_INET, o.bind.c_str(), &addr) != 1 || (ntohl(addr.s_addr) >> 24) != 127)
    Usage("--bind takes a loopback address (127.x.y.z)");
  std::vector<in_addr> extra;
  for (const std::string& b : o.alsoBind) {
    in_addr x{};
    if (::inet_pton(AF_INET, b.c_str(), &x) != 1 || (ntohl(x.s_addr) >> 24) != 127)
      Usage("--also-bind takes a loopback address (127.x.y.z)");
    extra.push_back(x);
  }

  // The command (and media) listeners: the first address picks the port, the
  // others listen on the same one.
  uint16_t cmdPort = 0, controlPort = 0, blackholePort = 0, mediaPort = 0;
  std::vector<int> cmdFds, mediaFds;
  auto openOn = [&](uint32_t wanted, uint16_t* port, std::vector<int>* fds, const char* what) {
    uint16_t got = 0;
    int fd = Listen(addr, wanted, 128, &got);
    if (fd < 0) {
      std::fprintf(stderr, "kestrion-emulator: cannot listen on %s:%u for %s: %s\n", o.bind.c_str(), wanted, what,
                   std::strerror(errno));
      std::exit(1);
    }
    fds->push_back(fd);
    *port = got;
    for (size_t i = 0; i < extra.size(); ++i) {
      uint16_t same = 0;
      fd = Listen(extra[i], got, 128, &same);
      if (fd < 0) {
        std::fprintf(stderr, "kestrion-emulator: cannot listen on %s:%u for %s: %s\n", o.alsoBind[i].c_str(), got,
                     what, std::strerror(errno));
        std::exit(1);
      }
      fds->push_back(fd);
    }
  };
  openOn(o.port, &cmdPort, &cmdFds, "commands");
  if (o.media) openOn(o.mediaPort, &mediaPort, &mediaFds, "media");
  const int controlFd = Listen(addr, o.controlPort, 8, &controlPort);
  if (controlFd < 0) {
    std::fprintf(stderr, "kestrion-emulator: cannot open the control port: %s\n", std::strerror(errno));
    return 1;
  }
  int blackholeFd = -1;
  std::vector<int> fillers;
  if (o.blackhole) {
    blackholeFd = Listen(addr, o.blackholePort, 0, &blackholePort);
    if (blackholeFd < 0) {
      std::fprintf(stderr, "kestrion-emulator: cannot open the blackhole port: %s\n", std::strerror(errno));
      return 1;
    }
    fillers = FillBacklog(addr, blackholePort);
  }

  FILE* logFile = nullptr;
  if (!o.logPath.empty()) {
    logFile = std::fopen(o.logPath.c_str(), "ae");
    if (!logFile) {
      std::fprintf(stderr, "kestrion-emulator: cannot open %s: %s\n", o.logPath.c_str(), std::strerror(errno));
      return 1;
    }
  }

  Device device(o.device);
  device.SetLogFile(logFile);
  device.SetVerbose(o.verbose);
  device.SetListeningPorts(cmdPort, mediaPort);
  const std::string portsBase = "cmd=" + std::to_string(cmdPort) + " control=" + std::to_string(controlPort) +
                            " blackhole=" + std::to_string(blackholePort) +
                            (o.media ? " media=" + std::to_string(mediaPort) : "");
  uint16_t httpPort = 0;
  if (!kst_emu::HttpStart(addr, 0, &httpPort, [&device](const std::string& l) { device.Log(l); })) {
    std::fprintf(stderr, "kestrion-emulator: cannot open the HTTP port: %s\n", std::strerror(errno));
    return 1;
  }
  const std::string ports = portsBase + " http=" + std::to_string(httpPort);
  device.SetPortsText(ports);
  std::vector<std::string> startLines;
  if (o.sampleDevice) startLines.assign(std::begin(kSampleDevice), std::end(kSampleDevice));
  startLines.insert(startLines.end(), o.exec.begin(), o.exec.end());
  for (const std::string& line : startLines) {
    std::vector<std::string> out;
    device.Execute(line, &out);
    if (out.empty() || out.back().compare(0, 2, "OK") != 0) {
      std::fprintf(stderr, "kestrion-emulator: --exec \"%s\": %s\n", line.c_str(),
                   out.empty() ? "no answer" : out.back().c_str());
      kst_emu::HttpShutdown();
      return 1;
    }
  }
  std::printf("PORTS %s\n", ports.c_str());
  std::fflush(stdout);

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(o.maxLifetimeSec);
  std::vector<ControlClient> clients;
  bool stdinOpen = o.readStdin;
  std::string stdinBuffer;
  const char* exitReason = "quit";
  int status = 0;

  while (!device.QuitRequested()) {
    if (std::chrono::steady_clock::now() >= deadline) {
      exitReason = "lifetime";
      status = 2;
      break;
    }
    if (::getppid() != parentAtStart) {
      exitReason = "parent";
      status = 3;
      break;
    }
    std::vector<pollfd> fds;
    fds.push_back({controlFd, POLLIN, 0});
    fds.push_back({stdinOpen ? 0 : -1, POLLIN, 0});
    const size_t firstClient = 2;
    for (const ControlClient& c : clients) fds.push_back({c.fd, POLLIN, 0});
    const size_t firstListener = fds.size();
    for (int f : cmdFds) fds.push_back({f, POLLIN, 0});
    for (int f : mediaFds) fds.push_back({f, POLLIN, 0});
    const int pr = ::poll(fds.data(), fds.size(), kLoopSliceMs);
    if (pr < 0 && errno != EINTR) break;
    if (pr <= 0) continue;
    const size_t polledClients = clients.size();  // fds[firstClient + i] belongs to clients[i] below this

    for (size_t i = firstListener; i < fds.size(); ++i) {
      if (!(fds[i].revents & POLLIN)) continue;
      sockaddr_in peer{};
      socklen_t len = sizeof peer;
      const int fd = ::accept4(fds[i].fd, reinterpret_cast<sockaddr*>(&peer), &len, SOCK_CLOEXEC);
      if (fd < 0) continue;
      if (i - firstListener < cmdFds.size())
        device.Adopt(fd, PeerText(peer));
      else
        device.AdoptMedia(fd, PeerText(peer));
    }
    if (fds[0].revents & POLLIN) {
      const int fd = ::accept4(controlFd, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd >= 0) {
        if (clients.size() >= kMaxControlClients) {
          ::close(fd);
        } else {
          timeval tv{2, 0};
          ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
          clients.push_back({fd, std::string()});
        }
      }
    }
    if (fds[1].fd >= 0 && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) {
      char buf[4096];
      const ssize_t r = ::read(0, buf, sizeof buf);
      if (r <= 0) {
        stdinOpen = false;
      } else {
        stdinBuffer.append(buf, static_cast<size_t>(r));
        const std::string answer = RunLines(device, &stdinBuffer);
        WriteAllFd(1, answer, false);
      }
    }
    std::vector<ControlClient> kept;
    for (size_t i = 0; i < clients.size(); ++i) {
      ControlClient& c = clients[i];
      const short rev = i < polledClients ? fds[firstClient + i].revents : 0;
      bool keep = true;
      if (rev & (POLLIN | POLLHUP | POLLERR)) {
        char buf[4096];
        const ssize_t r = ::recv(c.fd, buf, sizeof buf, 0);
        if (r <= 0) {
          keep = false;
        } else {
          c.pending.append(buf, static_cast<size_t>(r));
          const std::string answer = RunLines(device, &c.pending);
          if (!answer.empty() && !WriteAllFd(c.fd, answer, true)) keep = false;
        }
      }
      if (keep) {
        kept.push_back(c);
      } else {
        ::close(c.fd);
      }
    }
    clients.swap(kept);
  }

  device.Log(std::string("EXIT reason=") + exitReason);
  kst_emu::HttpShutdown();
  device.Shutdown();
  for (const ControlClient& c : clients) ::close(c.fd);
  for (int f : fillers) ::close(f);
  if (blackholeFd >= 0) ::close(blackholeFd);
  ::close(controlFd);
  for (int f : cmdFds) ::close(f);
  for (int f : mediaFds) ::close(f);
  if (logFile) std::fclose(logFile);
  return status;
}
