#pragma once

#include <QString>
#include <cstdint>

// Localized texts of the strings table "Localizable", looked up by key in
// the table of the user's language (Japanese or English; English when the
// system asks for neither). A key missing from the table shows as the key
// itself. Plain texts are built once per process; formatted ones on every
// call, through a formatter that never reads past the arguments given.
//
// Every key has its own accessor, so a mistyped key does not compile.

// The plain keys: X(accessor, "key").
#define MIVOLTA_L10N_PLAIN_KEYS(X) \
    X(activeUserDescription, "active_user_description") \
    X(activeUserHistoryDescription, "active_user_history_description") \
    X(adPoints, "ad_points") \
    X(add, "add") \
    X(addToMuteUser, "add_to_mute_user") \
    X(alreadyRunningNotAnswering, "already_running_not_answering") \
    X(autoUrl, "auto_url") \
    X(autoUrlDescription, "auto_url_description") \
    X(browserInUse, "browser_in_use") \
    X(cancel, "cancel") \
    X(commentConnectionFailed, "comment_connection_failed") \
    X(commentNotSent, "comment_not_sent") \
    X(commentCount, "comment_count") \
    X(commentRateLimitWaiting, "comment_rate_limit_waiting") \
    X(commentReconnecting, "comment_reconnecting") \
    X(commentSearchStatusEmpty, "comment_search_status_empty") \
    X(commentSearchStatusSearching, "comment_search_status_searching") \
    X(commentSearchStatusSubmit, "comment_search_status_submit") \
    X(commentSpeaking, "comment_speaking") \
    X(commentTextFieldPlaceholder, "comment_text_field_placeholder") \
    X(connectedToLive, "connected_to_live") \
    X(copyAllCommentsFormatAllColumns, "copy_all_comments_format_all_columns") \
    X(copyAllCommentsFormatMessage, "copy_all_comments_format_message") \
    X(copyAllCommentsFormatNumberAndComment, "copy_all_comments_format_number_and_comment") \
    X(copyAllCommentsFormatTitle, "copy_all_comments_format_title") \
    X(copyComment, "copy_comment") \
    X(copyUrlInComment, "copy_url_in_comment") \
    X(copyUserId, "copy_user_id") \
    X(enableDebugMessage, "enable_debug_message") \
    X(enableEmotionMessage, "enable_emotion_message") \
    X(enableLiveNotification, "enable_live_notification") \
    X(enableMuteUserIds, "enable_mute_user_ids") \
    X(enableMuteWords, "enable_mute_words") \
    X(enableSpeakAd, "enable_speak_ad") \
    X(enableSpeakGift, "enable_speak_gift") \
    X(enableSpeakName, "enable_speak_name") \
    X(enterMuteUserIdWord, "enter_mute_user_id_word") \
    X(errorFailedToOpenMessageServer, "error_failed_to_open_message_server") \
    X(errorInternal, "error_internal") \
    X(errorLiveNotStarted, "error_live_not_started") \
    X(errorNoLiveInfo, "error_no_live_info") \
    X(errorNoMessageServerInfo, "error_no_message_server_info") \
    X(general, "general") \
    X(giftPoints, "gift_points") \
    X(googleChrome, "google_chrome") \
    X(handleName, "handle_name") \
    X(keychainNoAnswer, "keychain_no_answer") \
    X(liveClosed, "live_closed") \
    X(liveTitle, "live_title") \
    X(liveUrlTextFieldPlaceholder, "live_url_text_field_placeholder") \
    X(loginCompleted, "login_completed") \
    X(logoutCompleted, "logout_completed") \
    X(menuAlwaysOnTop, "menu_always_on_top") \
    X(menuCloseInactiveWindows, "menu_close_inactive_windows") \
    X(menuCloseWindow, "menu_close_window") \
    X(menuComment, "menu_comment") \
    X(menuCopy, "menu_copy") \
    X(menuCopyAllComments, "menu_copy_all_comments") \
    X(menuEdit, "menu_edit") \
    X(menuFile, "menu_file") \
    X(menuFindNextComment, "menu_find_next_comment") \
    X(menuFindPreviousComment, "menu_find_previous_comment") \
    X(menuGrabUrlFromBrowser, "menu_grab_url_from_browser") \
    X(menuLogin, "menu_login") \
    X(menuLogout, "menu_logout") \
    X(menuNewComment, "menu_new_comment") \
    X(menuNewTab, "menu_new_tab") \
    X(menuNewWindow, "menu_new_window") \
    X(menuOpenUrl, "menu_open_url") \
    X(menuPreferences, "menu_preferences") \
    X(menuQuit, "menu_quit") \
    X(menuShowCommentSearch, "menu_show_comment_search") \
    X(menuToggleCommentAnonymously, "menu_toggle_comment_anonymously") \
    X(menuToggleSpeech, "menu_toggle_speech") \
    X(menuView, "menu_view") \
    X(menuZoomDefault, "menu_zoom_default") \
    X(menuZoomIn, "menu_zoom_in") \
    X(menuZoomOut, "menu_zoom_out") \
    X(misc, "misc") \
    X(mute, "mute") \
    X(newLive, "new_live") \
    X(openUrlInComment, "open_url_in_comment") \
    X(openUserPage, "open_user_page") \
    X(rankingDescription, "ranking_description") \
    X(reconnected, "reconnected") \
    X(removeHandleName, "remove_handle_name") \
    X(removeUserColor, "remove_user_color") \
    X(safari, "safari") \
    X(scrollDownButton, "scroll_down_button") \
    X(scrollUpButton, "scroll_up_button") \
    X(searchCommentsOrUsernames, "search_comments_or_usernames") \
    X(set, "set") \
    X(setHandleName, "set_handle_name") \
    X(setUpdateHandleName, "set_update_handle_name") \
    X(setUserColor, "set_user_color") \
    X(speakComment, "speak_comment") \
    X(speakCommentDescription, "speak_comment_description") \
    X(speakVolume, "speak_volume") \
    X(speakerSample, "speaker_sample") \
    X(syncBrowserTabSelection, "sync_browser_tab_selection") \
    X(userId, "user_id") \
    X(userName, "user_name") \
    X(visitorCount, "visitor_count") \
    X(voicevoxNotFound, "voicevox_not_found") \
    X(voicevoxSpeaker, "voicevox_speaker") \
    X(voicevoxWebsite, "voicevox_website")

namespace L10n {

#define MIVOLTA_L10N_DECLARE_PLAIN(accessor, key) QString accessor();
MIVOLTA_L10N_PLAIN_KEYS(MIVOLTA_L10N_DECLARE_PLAIN)
#undef MIVOLTA_L10N_DECLARE_PLAIN

// The formatted keys.
QString receivingComments(int64_t historyCount, int64_t segmentCount);
QString receivedComments(int64_t count);
QString commentSearchStatusPosition(int64_t position, int64_t matches);
QString preparedLive(const QString &nickname);
QString failedToPrepareLive(const QString &reason);
QString handleNamesKeptAside(const QString &keptPath);
QString handleNamesUnreadable(const QString &path, const QString &reason);
QString handleNamesNotSaved(const QString &path, const QString &reason);
QString keychainTokenNotRead(const QString &reason);
QString keychainTokenNotKept(const QString &reason);
QString keychainSignOutNotKept(const QString &reason);
QString settingsFileKeptAside(const QString &keptPath);
QString settingsFileLeftUnread(const QString &filePath);
QString settingsFileUnwritable(const QString &filePath);
QString instanceNotGuarded(const QString &runtimeFolder);

// The text of a key named by an interface form (its "localizedKey"
// property); code asks for its texts through the accessors above.
QString interfaceText(const QString &key);

} // namespace L10n
