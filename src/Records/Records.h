#pragma once

// The comment-stream records, generated from proto/, under the names the rest
// of the program uses for them. Nested records and enumerations are reached
// through their parent (`Dwango_Nicolive_Chat_Service_Edge_ChunkedEntry::ReadyForNext`,
// `Dwango_Nicolive_Chat_Service_Edge_ChunkedMessage::Signal`).

#include "dwango/nicolive/chat/data/atoms.pb.h"
#include "dwango/nicolive/chat/data/atoms/moderator.pb.h"
#include "dwango/nicolive/chat/data/atoms/sensitive.pb.h"
#include "dwango/nicolive/chat/data/message.pb.h"
#include "dwango/nicolive/chat/data/origin.pb.h"
#include "dwango/nicolive/chat/data/state.pb.h"
#include "dwango/nicolive/chat/service/edge/payload.pb.h"

// Envelope of the View and segment bodies.
using Dwango_Nicolive_Chat_Service_Edge_ChunkedEntry = dwango::nicolive::chat::service::edge::ChunkedEntry;
using Dwango_Nicolive_Chat_Service_Edge_MessageSegment = dwango::nicolive::chat::service::edge::MessageSegment;
using Dwango_Nicolive_Chat_Service_Edge_BackwardSegment = dwango::nicolive::chat::service::edge::BackwardSegment;
using Dwango_Nicolive_Chat_Service_Edge_PackedSegment = dwango::nicolive::chat::service::edge::PackedSegment;
using Dwango_Nicolive_Chat_Service_Edge_ChunkedMessage = dwango::nicolive::chat::service::edge::ChunkedMessage;

// Messages of the stream.
using Dwango_Nicolive_Chat_Data_NicoliveMessage = dwango::nicolive::chat::data::NicoliveMessage;
using Dwango_Nicolive_Chat_Data_Chat = dwango::nicolive::chat::data::Chat;
using Dwango_Nicolive_Chat_Data_SimpleNotification = dwango::nicolive::chat::data::SimpleNotification;
using Dwango_Nicolive_Chat_Data_Gift = dwango::nicolive::chat::data::Gift;
using Dwango_Nicolive_Chat_Data_Nicoad = dwango::nicolive::chat::data::Nicoad;
using Dwango_Nicolive_Chat_Data_GameUpdate = dwango::nicolive::chat::data::GameUpdate;
using Dwango_Nicolive_Chat_Data_TagUpdated = dwango::nicolive::chat::data::TagUpdated;
using Dwango_Nicolive_Chat_Data_NicoliveOrigin = dwango::nicolive::chat::data::NicoliveOrigin;

// Program state.
using Dwango_Nicolive_Chat_Data_NicoliveState = dwango::nicolive::chat::data::NicoliveState;
using Dwango_Nicolive_Chat_Data_Statistics = dwango::nicolive::chat::data::Statistics;
using Dwango_Nicolive_Chat_Data_Enquete = dwango::nicolive::chat::data::Enquete;
using Dwango_Nicolive_Chat_Data_MoveOrder = dwango::nicolive::chat::data::MoveOrder;
using Dwango_Nicolive_Chat_Data_Jump = dwango::nicolive::chat::data::Jump;
using Dwango_Nicolive_Chat_Data_Redirect = dwango::nicolive::chat::data::Redirect;
using Dwango_Nicolive_Chat_Data_Marquee = dwango::nicolive::chat::data::Marquee;
using Dwango_Nicolive_Chat_Data_OperatorComment = dwango::nicolive::chat::data::OperatorComment;
using Dwango_Nicolive_Chat_Data_CommentLock = dwango::nicolive::chat::data::CommentLock;
using Dwango_Nicolive_Chat_Data_CommentMode = dwango::nicolive::chat::data::CommentMode;
using Dwango_Nicolive_Chat_Data_TrialPanel = dwango::nicolive::chat::data::TrialPanel;
using Dwango_Nicolive_Chat_Data_ProgramStatus = dwango::nicolive::chat::data::ProgramStatus;

// Moderation.
using Dwango_Nicolive_Chat_Data_Atoms_ModeratorUserInfo = dwango::nicolive::chat::data::atoms::ModeratorUserInfo;
using Dwango_Nicolive_Chat_Data_Atoms_ModeratorUpdated = dwango::nicolive::chat::data::atoms::ModeratorUpdated;
using Dwango_Nicolive_Chat_Data_Atoms_SSNGUpdated = dwango::nicolive::chat::data::atoms::SSNGUpdated;
using Dwango_Nicolive_Chat_Data_Atoms_ModerationAnnouncement = dwango::nicolive::chat::data::atoms::ModerationAnnouncement;
