#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The records into which the answers of the target service are read. The field names are the JSON keys
// and their order is the order in which a record is written back out (the statistics save file).
namespace arcon::vws {

// Answer of GET /targets.
struct TargetList {
    std::string result_code;
    std::string transaction_id;
    std::vector<std::string> results;

    template <typename V>
    void VisitFields(V& v) {
        v("result_code", result_code);
        v("transaction_id", transaction_id);
        v("results", results);
    }
};

// Answer of POST /targets.
struct VtUploadResultCode {
    std::string result_code;
    std::string transaction_id;
    std::string target_id;

    template <typename V>
    void VisitFields(V& v) {
        v("result_code", result_code);
        v("transaction_id", transaction_id);
        v("target_id", target_id);
    }
};

// One dated sample of a target's recognition count; `date` is yyyymmdd as a number.
struct RecoRecord {
    int32_t date = 0;
    int32_t recoCount = 0;

    template <typename V>
    void VisitFields(V& v) {
        v("date", date);
        v("recoCount", recoCount);
    }
    bool operator==(const RecoRecord&) const = default;
};

// Answer of GET /summary/{id}, with the tool's own two fields at the end: the id (set after reading) and
// the recognition history.
struct VtTargetSummary {
    std::string result_code;
    std::string transaction_id;
    std::string database_name;
    std::string target_name;
    std::string upload_date;
    bool active_flag = false;
    std::string status;
    int32_t tracking_rating = 0;
    std::string reco_rating;
    int32_t total_recos = 0;
    int32_t current_month_recos = 0;
    int32_t previous_month_recos = 0;
    std::string target_id;
    std::vector<RecoRecord> recoRecords;

    template <typename V>
    void VisitFields(V& v) {
        v("result_code", result_code);
        v("transaction_id", transaction_id);
        v("database_name", database_name);
        v("target_name", target_name);
        v("upload_date", upload_date);
        v("active_flag", active_flag);
        v("status", status);
        v("tracking_rating", tracking_rating);
        v("reco_rating", reco_rating);
        v("total_recos", total_recos);
        v("current_month_recos", current_month_recos);
        v("previous_month_recos", previous_month_recos);
        v("target_id", target_id);
        v("recoRecords", recoRecords);
    }
};

// The form in which the summary list is saved with its histories.
struct VtTargetSummaryExportData {
    std::vector<VtTargetSummary> targets;

    template <typename V>
    void VisitFields(V& v) {
        v("targets", targets);
    }
};

// The target inside the answer of GET /targets/{id}.
struct VtTarget {
    std::string target_id;
    bool active_flag = false;
    std::string name;
    float width = 0;
    int32_t tracking_rating = 0;
    std::string reco_rating;
    VtTargetSummary targetSummary;  // not sent by the service; stays empty

    template <typename V>
    void VisitFields(V& v) {
        v("target_id", target_id);
        v("active_flag", active_flag);
        v("name", name);
        v("width", width);
        v("tracking_rating", tracking_rating);
        v("reco_rating", reco_rating);
        v("targetSummary", targetSummary);
    }
};

// Answer of GET /targets/{id}.
struct VtTargetResultCode {
    std::string result_code;
    std::string transaction_id;
    VtTarget target_record;
    std::string status;

    template <typename V>
    void VisitFields(V& v) {
        v("result_code", result_code);
        v("transaction_id", transaction_id);
        v("target_record", target_record);
        v("status", status);
    }
};

// Answer of GET /summary: the database as a whole.
struct VuforiaAccountSummary {
    std::string result_code;
    std::string transaction_id;
    std::string name;
    int32_t active_images = 0;
    int32_t inactive_images = 0;
    int32_t failed_images = 0;

    template <typename V>
    void VisitFields(V& v) {
        v("result_code", result_code);
        v("transaction_id", transaction_id);
        v("name", name);
        v("active_images", active_images);
        v("inactive_images", inactive_images);
        v("failed_images", failed_images);
    }
};

// Answer of GET /duplicates/{id}.
struct DuplicatesList {
    std::vector<std::string> similar_targets;

    template <typename V>
    void VisitFields(V& v) {
        v("similar_targets", similar_targets);
    }
};

// The common part of the service's error answers.
struct ErrorResult {
    std::string result_code;
    std::string transaction_id;

    template <typename V>
    void VisitFields(V& v) {
        v("result_code", result_code);
        v("transaction_id", transaction_id);
    }
};

}  // namespace arcon::vws
