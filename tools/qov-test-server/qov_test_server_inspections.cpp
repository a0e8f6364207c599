/*
 * Takes posted inspections, checks them and keeps them in memory, and lets tests list them, read
 * one back or choose uids to refuse. The import goes through the host's guard and then adds to
 * `uploads`; the control route reads that list and fills `refusals`, which the import looks up
 * before storing. The control route takes the host's lock itself, so `host.lock` must be set
 * before a request arrives.
 */
#include "tools/qov-test-server/qov_test_server_inspections.h"

#include <map>
#include <mutex>

namespace qov {

struct TInspectionRoutes::TImpl {
  TInspectionsHost host;
  struct TUpload {
    std::string uid, caption, text;
  };
  std::vector<TUpload> uploads;
  std::map<std::string, std::string> refusals;  // uid -> error text

  // Escapes one input character at a time, so the entities it writes are not escaped again: a"b&c
  // becomes a&quot;b&amp;c.
  static std::string Attr(const std::string& s) {
    std::string out;
    for (char c : s) {
      if (c == '&')
        out += "&amp;";
      else if (c == '<')
        out += "&lt;";
      else if (c == '"')
        out += "&quot;";
      else
        out += c;
    }
    return out;
  }

  void Register(httplib::Server& s) {
    s.Get("/_control/inspections", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard<std::mutex> guard(*host.lock);
      if (req.has_param("clear")) {
        uploads.clear();
        refusals.clear();
      }
      // Runs after the clearing, so a request with both clear and refuse_uid leaves just the new
      // refusal.
      if (req.has_param("refuse_uid")) refusals[req.get_param_value("refuse_uid")] = req.get_param_value("text");
      if (req.has_param("index")) {
        // A negative index turns into a huge size_t and gets the 404 below; text that is no number
        // reads as 0, the first upload.
        const size_t i = static_cast<size_t>(std::atoi(req.get_param_value("index").c_str()));
        if (i >= uploads.size()) {
          res.status = 404;
          return;
        }
        res.set_content(uploads[i].text, "text/xml");
        return;
      }
      std::string out = "<uploads count=\"" + std::to_string(uploads.size()) + "\">";
      for (const auto& u : uploads)
        out += "<upload uid=\"" + Attr(u.uid) + "\" caption=\"" + Attr(u.caption) + "\" bytes=\"" +
               std::to_string(u.text.size()) + "\"/>";
      res.set_content(out + "</uploads>", "text/xml");
    });

    s.Post("/inspections/import", host.route([this](const httplib::Request& req, httplib::Response& res) {
      if (!host.guard(req, res, kSignedIn)) return;
      pugi::xml_document doc;
      if (!doc.load_buffer(req.body.data(), req.body.size())) {
        Refuse(res, "The request is not a valid document.");
        return;
      }
      pugi::xml_node insp = doc.child("request").child("Inspection");
      if (!insp) {
        Refuse(res, "The request holds no inspection.");
        return;
      }
      const std::string uid = insp.child("uid").text().as_string();
      if (!insp.child("uid") || uid.empty()) {
        Refuse(res, "Inspection has no uid.");
        return;
      }
      if (auto it = refusals.find(uid); it != refusals.end()) {
        Refuse(res, it->second);
        return;
      }
      std::ostringstream text;
      // The parsed element is printed again without added indentation, so bytes= counts this text
      // and not the request body.
      insp.print(text, "", pugi::format_raw, pugi::encoding_utf8);
      uploads.push_back({uid, insp.child("caption").text().as_string(), text.str()});
      Ok(res);
    }));
  }
};

TInspectionRoutes::TInspectionRoutes(TInspectionsHost host) : FImpl(std::make_unique<TImpl>()) {
  FImpl->host = std::move(host);
}
TInspectionRoutes::~TInspectionRoutes() = default;
void TInspectionRoutes::Register(httplib::Server& server) { FImpl->Register(server); }

}  // namespace qov
