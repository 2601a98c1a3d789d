#pragma once
// The one list of the script language's commands, in table order. A command's
// code is its position here and the debugger's line callback reports it, so
// keywords keep their places.
//
// X(Name, "KEYWORD"): the keyword text exactly as stored (a trailing blank or
// "=" is part of it). The code enum (cmdName) and the keyword texts are both
// made from this list, so no other file writes a command number.
// clang-format off
#define KESTRUN_COMMAND_LIST(X) \
    X(Unknown,                            "UNKNOWN")                               /* 0 */ \
    X(NonStatement,                       "NONSTATEMENT") \
    X(Host,                               "HOST=") \
    X(User,                               "USER=") \
    X(Password,                           "PASSWORD=") \
    X(Port,                               "PORT=") \
    X(Proxy,                              "PROXY=") \
    X(ProxyPort,                          "PROXYPORT=") \
    X(ProxyUser,                          "PROXYUSER=") \
    X(ProxyPassword,                      "PROXYPASSWORD=") \
    X(Timeout,                            "TIMEOUT=")                              /* 10 */ \
    X(ServerType,                         "SERVERTYPE=") \
    X(TransTimeout,                       "TRANSTIMEOUT") \
    X(NoDialogs,                          "NODIALOGS") \
    X(ShowDialogs,                        "SHOWDIALOGS") \
    X(SendEmail,                          "SENDEMAIL") \
    X(AddAttachment,                      "ADDATTACHMENT") \
    X(AddRecipient,                       "ADDRECIPIENT") \
    X(AddCcRecipient,                     "ADDCCRECIPIENT") \
    X(AddBccRecipient,                    "ADDBCCRECIPIENT") \
    X(Connect,                            "CONNECT")                               /* 20 */ \
    X(Disconnect,                         "DISCONNECT") \
    X(Chmod,                              "CHMOD") \
    X(DoCommand,                          "DOCOMMAND") \
    X(Get,                                "GET ") \
    X(Send,                               "SEND ") \
    X(Ascii,                              "ASCII") \
    X(Binary,                             "BINARY") \
    X(GetIfNewer,                         "GETIFNEWER ") \
    X(GetIfOlder,                         "GETIFOLDER ") \
    X(SendIfNewer,                        "SENDIFNEWER ")                          /* 30 */ \
    X(SendIfOlder,                        "SENDIFOLDER ") \
    X(SendTree,                           "SENDTREE ") \
    X(GetTree,                            "GETTREE ") \
    X(IncrementalSend,                    "INCREMENTAL-SEND") \
    X(IncrementalGet,                     "INCREMENTAL-GET") \
    X(GetIfNew,                           "GETIFNEW ") \
    X(ResumeGet,                          "RESUME-GET ") \
    X(ResumeSend,                         "RESUME-SEND ") \
    X(GenerateRemoteName,                 "GENERATEREMOTENAME ") \
    X(GenerateLocalName,                  "GENERATELOCALNAME ")                    /* 40 */ \
    X(RemoteCd,                           "REMOTE-CD") \
    X(RemoteDelete,                       "REMOTE-DELETE") \
    X(RemoteRename,                       "REMOTE-RENAME") \
    X(RemoteExec,                         "REMOTE-EXEC ") \
    X(HostTzDiff,                         "HOSTTZDIFF ") \
    X(RemoteMd,                           "REMOTE-MD") \
    X(If,                                 "IF ") \
    X(WaitForFile,                        "WAITFORFILE ") \
    X(WaitSeconds,                        "WAITSECONDS ") \
    X(Goto,                               "GOTO ")                                 /* 50 */ \
    X(AppendGet,                          "APPEND-GET ") \
    X(AppendSend,                         "APPEND-SEND ") \
    X(Else,                               "ELSE") \
    X(LocalCd,                            "LOCAL-CD") \
    X(LocalDelete,                        "LOCAL-DELETE") \
    X(LocalRename,                        "LOCAL-RENAME") \
    X(LocalExec,                          "LOCAL-EXEC ") \
    X(LocalExecAndWait,                   "LOCAL-EXECANDWAIT ") \
    X(LocalCopy,                          "LOCAL-COPY ") \
    X(LocalMd,                            "LOCAL-MD ")                             /* 60 */ \
    X(DialEntry,                          "DIALENTRY=") \
    X(DialLoginUser,                      "DIALLOGINUSER=") \
    X(DialLoginPassword,                  "DIALLOGINPASSWORD=") \
    X(Dial,                               "DIAL") \
    X(HangUp,                             "HANGUP") \
    X(Restore,                            "RESTORE") \
    X(Silent,                             "SILENT") \
    X(AllParams,                          "ALLPARAMS ") \
    X(HideApp,                            "HIDEAPP") \
    X(ShowApp,                            "SHOWAPP")                               /* 70 */ \
    X(EndIf,                              "ENDIF") \
    X(SkipLogging,                        "SKIPLOGGING") \
    X(RemoteList,                         "REMOTE-LIST") \
    X(LocalList,                          "LOCAL-LIST") \
    X(EditText,                           "EDITTEXT") \
    X(EditFile,                           "EDITFILE") \
    X(OutputOpen,                         "OUTPUTOPEN ") \
    X(InputOpen,                          "INPUTOPEN ") \
    X(OutputClose,                        "OUTPUTCLOSE ") \
    X(InputClose,                         "INPUTCLOSE ")                           /* 80 */ \
    X(OutputWrite,                        "OUTPUTWRITE ") \
    X(InputRead,                          "INPUTREAD ") \
    X(OutputAppend,                       "OUTPUTAPPEND ") \
    X(SaveToFile,                         "SAVETOFILE ") \
    X(AddToFile,                          "ADDTOFILE ") \
    X(LoadFromFile,                       "LOADFROMFILE") \
    X(ShowInfo,                           "SHOWINFO ") \
    X(HideInfo,                           "HIDEINFO ") \
    X(CreateWindow,                       "CREATEWINDOW ") \
    X(AddImage,                           "ADDIMAGE ")                             /* 90 */ \
    X(AddLabel,                           "ADDLABEL ") \
    X(AddButton,                          "ADDBUTTON ") \
    X(ShowWindow,                         "SHOWWINDOW ") \
    X(HideWindow,                         "HIDEWINDOW ") \
    X(CharVariable,                       "CHARVARIABLE") \
    X(PrepareZip,                         "PREPAREZIP ") \
    X(ZipPassword,                        "ZIPPASSWORD ") \
    X(AddToZip,                           "ADDTOZIP ") \
    X(Zip,                                "ZIP") \
    X(Unzip,                              "UNZIP")                                 /* 100 */ \
    X(Include,                            "#INCLUDE ") \
    X(PingOn,                             "PINGON") \
    X(PingOff,                            "PINGOFF") \
    X(Title,                              "TITLE") \
    X(WinTop,                             "WINTOP") \
    X(WinLeft,                            "WINLEFT") \
    X(ChangeInfo,                         "CHANGEINFO") \
    X(EncryptFile,                        "ENCRYPTFILE") \
    X(DecryptFile,                        "DECRYPTFILE") \
    X(EncryptPassword,                    "ENCRYPTPASSWORD")                       /* 110 */ \
    X(RegClassesRootRead,                 "REGCLASSESROOTREAD") \
    X(RegCurrentUserRead,                 "REGCURRENTUSERREAD") \
    X(RegLocalMachineRead,                "REGLOCALMACHINEREAD") \
    X(RegUsersRead,                       "REGUSERSREAD") \
    X(RegCurrentConfigRead,               "REGCURRENTCONFIGREAD") \
    X(RegDynDataRead,                     "REGDYNDATAREAD") \
    X(RegClassesRootWrite,                "REGCLASSESROOTWRITE") \
    X(RegCurrentUserWrite,                "REGCURRENTUSERWRITE") \
    X(RegLocalMachineWrite,               "REGLOCALMACHINEWRITE") \
    X(RegUsersWrite,                      "REGUSERSWRITE")                         /* 120 */ \
    X(RegCurrentConfigWrite,              "REGCURRENTCONFIGWRITE") \
    X(RegDynDataWrite,                    "REGDYNDATAWRITE") \
    X(RecvHost,                           "RECVHOST") \
    X(RecvUser,                           "RECVUSER") \
    X(RecvPassword,                       "RECVPASSWORD") \
    X(RecvRemotePath,                     "RECVREMOTEPATH") \
    X(SendServerToServer,                 "SENDSERVERTOSERVER") \
    X(RecvPort,                           "RECVPORT") \
    X(EncryptString,                      "ENCRYPTSTRING") \
    X(DecryptString,                      "DECRYPTSTRING")                         /* 130 */ \
    X(MoveToServer,                       "MOVETOSERVER") \
    X(MoveToLocal,                        "MOVETOLOCAL") \
    X(EventLogError,                      "EVENTLOGERROR") \
    X(EventLogWarning,                    "EVENTLOGWARNING") \
    X(EventLogInformation,                "EVENTLOGINFORMATION") \
    X(Beep,                               "BEEP") \
    X(Sleep,                              "SLEEP") \
    X(GetTreeNew,                         "GETTREENEW") \
    X(SendTreeNew,                        "SENDTREENEW") \
    X(NoTransferDialogs,                  "NOTRANSFERDIALOGS")                     /* 140 */ \
    X(ShowTransferDialogs,                "SHOWTRANSFERDIALOGS") \
    X(ProxyType,                          "PROXYTYPE=") \
    X(For,                                "FOR ") \
    X(Next,                               "NEXT ") \
    X(OpenIniFile,                        "OPENINIFILE ") \
    X(ReadIniFile,                        "READINIFILE ") \
    X(WriteIniFile,                       "WRITEINIFILE ") \
    X(CloseIniFile,                       "CLOSEINIFILE") \
    X(ApplicationCaption,                 "APPLICATIONCAPTION") \
    X(WindowCaption,                      "WINDOWCAPTION")                         /* 150 */ \
    X(CorvaneLabel,                       "CORVANELABEL") \
    X(CancelButton,                       "CANCELBUTTON") \
    X(RemoteTreeList,                     "REMOTE-TREELIST") \
    X(LocalTreeList,                      "LOCAL-TREELIST") \
    X(SkipCommandLog,                     "SKIPCOMMANDLOG") \
    X(SkipExecutionLog,                   "SKIPEXECUTIONLOG") \
    X(SkipResultLog,                      "SKIPRESULTLOG") \
    X(Log,                                "LOG ") \
    X(NormalWindow,                       "NORMALWINDOW") \
    X(GraphicWindow,                      "GRAPHICWINDOW")                         /* 160 */ \
    X(ClearLog,                           "CLEARLOG") \
    X(ToggleBusy,                         "TOGGLEBUSY") \
    X(Bandwidth,                          "BANDWIDTH") \
    X(PassiveOn,                          "PASSIVEON") \
    X(PassiveOff,                         "PASSIVEOFF") \
    X(HttpGetDate,                        "HTTPGETDATE") \
    X(HttpParseUrls,                      "HTTPPARSEURLS") \
    X(HttpParseFiles,                     "HTTPPARSEFILES") \
    X(HttpGetHeader,                      "HTTPGETHEADER") \
    X(HttpGet,                            "HTTPGET")                               /* 170 */ \
    X(RemoteDelTree,                      "REMOTE-DELTREE") \
    X(LocalDelTree,                       "LOCAL-DELTREE") \
    X(LocalFolderDialog,                  "LOCAL-FOLDERDIALOG") \
    X(LocalFileDialog,                    "LOCAL-FILEDIALOG") \
    X(RemoteFolderDialog,                 "REMOTE-FOLDERDIALOG") \
    X(RemoteFileDialog,                   "REMOTE-FILEDIALOG") \
    X(LocalRd,                            "LOCAL-RD") \
    X(RemoteRd,                           "REMOTE-RD") \
    X(PlaySound,                          "PLAYSOUND") \
    X(Gosub,                              "GOSUB")                                 /* 180 */ \
    X(Return,                             "RETURN") \
    X(EndScript,                          "ENDSCRIPT") \
    X(ShowTrayBarIcon,                    "SHOWTRAYBARICON") \
    X(HideTrayBarIcon,                    "HIDETRAYBARICON") \
    X(ToggleWindowOff,                    "TOGGLEWINDOWOFF") \
    X(ToggleWindowOn,                     "TOGGLEWINDOWON") \
    X(OpenForm,                           "OPENFORM") \
    X(UpdateForm,                         "UPDATEFORM") \
    X(ShowForm,                           "SHOWFORM") \
    X(CloseForm,                          "CLOSEFORM")                             /* 190 */ \
    X(HideVariable,                       "HIDEVARIABLE") \
    X(Break,                              "BREAK") \
    X(CancelTransfer,                     "CANCELTRANSFER") \
    X(LetHidden,                          "LETHIDDEN") \
    X(OnCloseGosub,                       "ONCLOSEGOSUB") \
    X(PrintWord,                          "PRINTWORD ") \
    X(WaitUntil,                          "WAITUNTIL ") \
    X(DeleteSectionIniFile,               "DELETESECTIONINIFILE ") \
    X(DeleteKeyIniFile,                   "DELETEKEYINIFILE ") \
    X(RefreshIpList,                      "REFRESHIPLIST")                         /* 200 */ \
    X(RegClassesRootList,                 "REGCLASSESROOTLIST") \
    X(RegCurrentUserList,                 "REGCURRENTUSERLIST") \
    X(RegLocalMachineList,                "REGLOCALMACHINELIST") \
    X(RegUsersList,                       "REGUSERSLIST") \
    X(RegCurrentConfigList,               "REGCURRENTCONFIGLIST") \
    X(RegDynDataList,                     "REGDYNDATALIST") \
    X(RegClassesRootDel,                  "REGCLASSESROOTDEL") \
    X(RegCurrentUserDel,                  "REGCURRENTUSERDEL") \
    X(RegLocalMachineDel,                 "REGLOCALMACHINEDEL") \
    X(RegUsersDel,                        "REGUSERSDEL")                           /* 210 */ \
    X(RegCurrentConfigDel,                "REGCURRENTCONFIGDEL") \
    X(RegDynDataDel,                      "REGDYNDATADEL") \
    X(Ping,                               "PING") \
    X(TestPort,                           "TESTPORT") \
    X(DbResult,                           "DBRESULT") \
    X(DbDeclare,                          "DBDECLARE") \
    X(DbOpen,                             "DBOPEN") \
    X(DbExecute,                          "DBEXECUTE") \
    X(DbClose,                            "DBCLOSE") \
    X(DbConnect,                          "DBCONNECT")                             /* 220 */ \
    X(DbFirst,                            "DBFIRST") \
    X(DbLast,                             "DBLAST") \
    X(DbNext,                             "DBNEXT") \
    X(DbPrev,                             "DBPREV") \
    X(LogicalVariable,                    "LOGICALVARIABLE") \
    X(DateTimeVariable,                   "DATETIMEVARIABLE") \
    X(DateVariable,                       "DATEVARIABLE") \
    X(TimeVariable,                       "TIMEVARIABLE") \
    X(FloatVariable,                      "FLOATVARIABLE") \
    X(AxCreate,                           "AXCREATE")                              /* 230 */ \
    X(AxKill,                             "AXKILL") \
    X(MessageDialog,                      "MESSAGEDIALOG") \
    X(LoadSkin,                           "LOADSKIN") \
    X(TouchFile,                          "TOUCHFILE") \
    X(SkipErrorLog,                       "SKIPERRORLOG") \
    X(Function,                           "FUNCTION ") \
    X(EndFunc,                            "ENDFUNC") \
    X(ChangeLabel,                        "CHANGELABEL ") \
    X(ClearWindow,                        "CLEARWINDOW ") \
    X(ClearWindowLabels,                  "CLEARWINDOWLABELS")                     /* 240 */ \
    X(ClearWindowImages,                  "CLEARWINDOWIMAGES") \
    X(ClearWindowButtons,                 "CLEARWINDOWBUTTONS") \
    X(SslOn,                              "SSLON") \
    X(SslOff,                             "SSLOFF") \
    X(Pop3Server,                         "POP3SERVER") \
    X(Pop3UserName,                       "POP3USERNAME") \
    X(Pop3Password,                       "POP3PASSWORD") \
    X(Pop3Connect,                        "POP3CONNECT") \
    X(Pop3Disconnect,                     "POP3DISCONNECT") \
    X(Pop3MessageCount,                   "POP3MESSAGECOUNT")                      /* 250 */ \
    X(Pop3RetrieveHeader,                 "POP3RETRIEVEHEADER") \
    X(Pop3Retrieve,                       "POP3RETRIEVE") \
    X(Pop3CurrMessageUid,                 "POP3CURRMESSAGE.UID") \
    X(Pop3CurrMessageMsgId,               "POP3CURRMESSAGE.MSGID") \
    X(Pop3CurrMessageSubject,             "POP3CURRMESSAGE.SUBJECT") \
    X(Pop3CurrMessageTextBody,            "POP3CURRMESSAGE.TEXTBODY") \
    X(Pop3CurrMessageHtmlBody,            "POP3CURRMESSAGE.HTMLBODY") \
    X(Pop3CurrMessageAttachmentsCount,    "POP3CURRMESSAGE.ATTACHMENTS.COUNT") \
    X(Pop3CurrMessageAttachmentsSave,     "POP3CURRMESSAGE.ATTACHMENTS.SAVE") \
    X(Pop3CurrMessageAttachmentsFilename, "POP3CURRMESSAGE.ATTACHMENTS.FILENAME")  /* 260 */ \
    X(Pop3DeleteMessage,                  "POP3DELETEMESSAGE") \
    X(Pop3RetrieveList,                   "POP3RETRIEVELIST") \
    X(Pop3CancelAction,                   "POP3CANCELACTION") \
    X(Pop3Port,                           "POP3PORT") \
    X(BuildHtmlTags,                      "BUILDHTMLTAGS") \
    X(TouchRemoteFile,                    "TOUCHREMOTEFILE ") \
    X(EnableTransparentWindow,            "ENABLETRANSPARENTWINDOW") \
    X(EnableTransparentAnimation,         "ENABLETRANSPARENTANIMATION") \
    X(DisableTransparentWindow,           "DISABLETRANSPARENTWINDOW") \
    X(DisableTransparentAnimation,        "DISABLETRANSPARENTANIMATION")           /* 270 */ \
    X(EnableMagnetic,                     "ENABLEMAGNETIC") \
    X(DisableMagnetic,                    "DISABLEMAGNETIC") \
    X(TelnetHost,                         "TELNET.HOST") \
    X(TelnetPort,                         "TELNET.PORT") \
    X(TelnetLocation,                     "TELNET.LOCATION") \
    X(TelnetConnect,                      "TELNET.CONNECT") \
    X(TelnetDisconnect,                   "TELNET.DISCONNECT") \
    X(TelnetWriteln,                      "TELNET.WRITELN") \
    X(TelnetWrite,                        "TELNET.WRITE") \
    X(TelnetWaitForAnswer,                "TELNET.WAITFORANSWER")                  /* 280 */ \
    X(KeepTimeStamp,                      "KEEPTIMESTAMP") \
    X(AutoDefineOn,                       "AUTODEFINEON") \
    X(AutoDefineOff,                      "AUTODEFINEOFF") \
    X(NumVariable,                        "NUMVARIABLE") \
    X(RealVariable,                       "REALVARIABLE") \
    X(Let,                                "LET ") \
    X(Message,                            "MESSAGE ") \
    X(Input,                              "INPUT ") \
    X(ForceLowerOn,                       "FORCELOWERON") \
    X(ForceLowerOff,                      "FORCELOWEROFF")                         /* 290 */ \
    X(ForceUpperOn,                       "FORCEUPPERON") \
    X(ForceUpperOff,                      "FORCEUPPEROFF")
// clang-format on
