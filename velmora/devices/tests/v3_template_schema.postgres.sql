
SET client_encoding = 'UTF-8';

CREATE TABLE IF NOT EXISTS "db_info"
 (
	"param"			VARCHAR (10) NOT NULL, 
	"ivalue"			INTEGER, 
	"gvalue"			UUID, 
	"svalue"			VARCHAR (64)
);

ALTER TABLE "db_info" ADD CONSTRAINT "db_info_pkey" PRIMARY KEY ("param");

CREATE TABLE IF NOT EXISTS "part_group"
 (
	"group_id"			UUID NOT NULL, 
	"group_desc"			VARCHAR (80) NOT NULL
);

ALTER TABLE "part_group" ADD CONSTRAINT "part_group_pkey" PRIMARY KEY ("group_id");

CREATE TABLE IF NOT EXISTS "part"
 (
	"part_id"			UUID NOT NULL, 
	"part_desc"			VARCHAR (80) NOT NULL, 
	"group_id"			UUID NOT NULL
);

ALTER TABLE "part" ADD CONSTRAINT "part_pkey" PRIMARY KEY ("part_id");

CREATE TABLE IF NOT EXISTS "weld"
 (
	"weld_id"			UUID NOT NULL, 
	"weld_desc"			VARCHAR (80) NOT NULL, 
	"part_id"			UUID NOT NULL, 
	"stack_3t"			VARCHAR (1) NOT NULL, 
	"safety"			VARCHAR (1) NOT NULL, 
	"chisel"			VARCHAR (1) NOT NULL, 
	"schedule"			INTEGER NOT NULL, 
	"gun"			VARCHAR (80), 
	"zone_num"			INTEGER NOT NULL, 
	"setup_size"			REAL NOT NULL, 
	"min_size"			REAL NOT NULL, 
	"min_ind"			REAL, 
	"max_ind"			REAL, 
	"p1"			REAL NOT NULL, 
	"p2"			REAL NOT NULL, 
	"p3"			REAL NOT NULL
);

ALTER TABLE "weld" ADD CONSTRAINT "weld_pkey" PRIMARY KEY ("weld_id");

CREATE TABLE IF NOT EXISTS "insp_order"
 (
	"insporder_id"			UUID NOT NULL, 
	"insporder_desc"			VARCHAR (80) NOT NULL, 
	"part_id"			UUID NOT NULL
);

ALTER TABLE "insp_order" ADD CONSTRAINT "insp_order_pkey" PRIMARY KEY ("insporder_id");

CREATE TABLE IF NOT EXISTS "insp_order_weld"
 (
	"insporder_id"			UUID NOT NULL, 
	"weld_id"			UUID NOT NULL, 
	"weld_position"			INTEGER
);

ALTER TABLE "insp_order_weld" ADD CONSTRAINT "insp_order_weld_pkey" PRIMARY KEY ("insporder_id", "weld_id");
CREATE INDEX "insp_order_weld_insporder_id_index_idx" ON "insp_order_weld" ("insporder_id");
CREATE INDEX "insp_order_weld_weld_id_index_idx" ON "insp_order_weld" ("weld_id");

CREATE TABLE IF NOT EXISTS "inspection_area"
 (
	"area_id"			UUID NOT NULL, 
	"area_desc"			VARCHAR (80) NOT NULL, 
	"comments"			TEXT
);

ALTER TABLE "inspection_area" ADD CONSTRAINT "inspection_area_pkey" PRIMARY KEY ("area_id");

CREATE TABLE IF NOT EXISTS "picture"
 (
	"pic_id"			UUID NOT NULL, 
	"part_id"			UUID NOT NULL, 
	"area_id"			UUID, 
	"pic_desc"			VARCHAR (80)
);

ALTER TABLE "picture" ADD CONSTRAINT "picture_pkey" PRIMARY KEY ("pic_id");
CREATE UNIQUE INDEX "picture_picture_pic_desc_unique_idx" ON "picture" ("pic_desc");

CREATE TABLE IF NOT EXISTS "marker"
 (
	"pic_id"			UUID NOT NULL, 
	"weld_id"			UUID NOT NULL, 
	"label_x"			INTEGER NOT NULL, 
	"label_y"			INTEGER NOT NULL, 
	"target_x"			INTEGER NOT NULL, 
	"target_y"			INTEGER NOT NULL
);

ALTER TABLE "marker" ADD CONSTRAINT "marker_pkey" PRIMARY KEY ("pic_id", "weld_id");
CREATE INDEX "marker_weld_id_index_idx" ON "marker" ("weld_id");
CREATE INDEX "marker_pic_id_index_idx" ON "marker" ("pic_id");

CREATE TABLE IF NOT EXISTS "model"
 (
	"model_id"			UUID NOT NULL, 
	"model_desc"			VARCHAR (80) NOT NULL, 
	"area_id"			UUID NOT NULL
);

ALTER TABLE "model" ADD CONSTRAINT "model_pkey" PRIMARY KEY ("model_id");

CREATE TABLE IF NOT EXISTS "model_weld"
 (
	"model_id"			UUID NOT NULL, 
	"weld_id"			UUID NOT NULL
);

ALTER TABLE "model_weld" ADD CONSTRAINT "model_weld_pkey" PRIMARY KEY ("model_id", "weld_id");
CREATE INDEX "model_weld_model_id_index_idx" ON "model_weld" ("model_id");
CREATE INDEX "model_weld_weld_id_index_idx" ON "model_weld" ("weld_id");

CREATE TABLE IF NOT EXISTS "paths"
 (
	"path_id"			UUID NOT NULL, 
	"path_desc"			VARCHAR (80) NOT NULL, 
	"area_id"			UUID NOT NULL
);

ALTER TABLE "paths" ADD CONSTRAINT "paths_pkey" PRIMARY KEY ("path_id");

CREATE TABLE IF NOT EXISTS "robot"
 (
	"robot_id"			UUID NOT NULL, 
	"robot_code"			VARCHAR (80) NOT NULL, 
	"robot_display"			VARCHAR (80), 
	"line"			VARCHAR (80), 
	"comments"			VARCHAR (80)
);

ALTER TABLE "robot" ADD CONSTRAINT "robot_pkey" PRIMARY KEY ("robot_id");

CREATE TABLE IF NOT EXISTS "path_robot"
 (
	"path_id"			UUID NOT NULL, 
	"robot_id"			UUID NOT NULL
);

ALTER TABLE "path_robot" ADD CONSTRAINT "path_robot_pkey" PRIMARY KEY ("path_id", "robot_id");
CREATE INDEX "path_robot_path_id_index_idx" ON "path_robot" ("path_id");
CREATE INDEX "path_robot_robot_id_index_idx" ON "path_robot" ("robot_id");

CREATE TABLE IF NOT EXISTS "robot_area"
 (
	"area_id"			UUID NOT NULL, 
	"robot_id"			UUID NOT NULL
);

ALTER TABLE "robot_area" ADD CONSTRAINT "robot_area_pkey" PRIMARY KEY ("area_id", "robot_id");
CREATE INDEX "robot_area_area_id_index_idx" ON "robot_area" ("area_id");
CREATE INDEX "robot_area_robot_id_index_idx" ON "robot_area" ("robot_id");

CREATE TABLE IF NOT EXISTS "robot_weld"
 (
	"weld_id"			UUID NOT NULL, 
	"robot_id"			UUID NOT NULL
);

ALTER TABLE "robot_weld" ADD CONSTRAINT "robot_weld_pkey" PRIMARY KEY ("weld_id", "robot_id");
CREATE INDEX "robot_weld_weld_id_index_idx" ON "robot_weld" ("weld_id");
CREATE INDEX "robot_weld_robot_id_index_idx" ON "robot_weld" ("robot_id");

CREATE TABLE IF NOT EXISTS "korvanthe"
 (
	"createdate"			TIMESTAMP WITHOUT TIME ZONE NOT NULL, 
	"schemaversion"			INTEGER NOT NULL, 
	"schemaauthor"			VARCHAR (80) NOT NULL, 
	"schemadate"			TIMESTAMP WITHOUT TIME ZONE NOT NULL, 
	"schemacommands"			TEXT NOT NULL, 
	"version"			INTEGER NOT NULL, 
	"author"			VARCHAR (80) NOT NULL
);

ALTER TABLE "korvanthe" ADD CONSTRAINT "korvanthe_pkey" PRIMARY KEY ("createdate");

CREATE TABLE IF NOT EXISTS "korvanthe_lock"
 (
	"name"			VARCHAR (25) NOT NULL, 
	"id"			UUID NOT NULL, 
	"status"			INTEGER
);

ALTER TABLE "korvanthe_lock" ADD CONSTRAINT "korvanthe_lock_pkey" PRIMARY KEY ("name", "id");


ALTER TABLE "part" ADD CONSTRAINT "part_group_id_fk" FOREIGN KEY ("group_id") REFERENCES "part_group"("group_id") DEFERRABLE INITIALLY IMMEDIATE;
ALTER TABLE "weld" ADD CONSTRAINT "weld_part_id_fk" FOREIGN KEY ("part_id") REFERENCES "part"("part_id") ON DELETE CASCADE DEFERRABLE INITIALLY IMMEDIATE;
ALTER TABLE "insp_order" ADD CONSTRAINT "insp_order_part_id_fk" FOREIGN KEY ("part_id") REFERENCES "part"("part_id") ON DELETE CASCADE DEFERRABLE INITIALLY IMMEDIATE;
ALTER TABLE "insp_order_weld" ADD CONSTRAINT "insp_order_weld_insporder_id_fk" FOREIGN KEY ("insporder_id") REFERENCES "insp_order"("insporder_id") ON DELETE CASCADE DEFERRABLE INITIALLY IMMEDIATE;
ALTER TABLE "insp_order_weld" ADD CONSTRAINT "insp_order_weld_weld_id_fk" FOREIGN KEY ("weld_id") REFERENCES "weld"("weld_id") ON DELETE CASCADE DEFERRABLE INITIALLY IMMEDIATE;
ALTER TABLE "picture" ADD CONSTRAINT "picture_part_id_fk" FOREIGN KEY ("part_id") REFERENCES "part"("part_id") ON DELETE CASCADE DEFERRABLE INITIALLY IMMEDIATE;
ALTER TABLE "picture" ADD CONSTRAINT "picture_area_id_fk" FOREIGN KEY ("area_id") REFERENCES "inspection_area"("area_id") DEFERRABLE INITIALLY IMMEDIATE;
ALTER TABLE "marker" ADD CONSTRAINT "marker_pic_id_fk" FOREIGN KEY ("pic_id") REFERENCES "picture"("pic_id") ON DELETE CASCADE DEFERRABLE INITIALLY IMMEDIATE;
ALTER TABLE "marker" ADD CONSTRAINT "marker_weld_id_fk" FOREIGN KEY ("weld_id") REFERENCES "weld"("weld_id") ON DELETE CASCADE DEFERRABLE INITIALLY IMMEDIATE;
ALTER TABLE "model" ADD CONSTRAINT "model_area_id_fk" FOREIGN KEY ("area_id") REFERENCES "inspection_area"("area_id") ON DELETE CASCADE DEFERRABLE INITIALLY IMMEDIATE;
ALTER TABLE "model_weld" ADD CONSTRAINT "model_weld_model_id_fk" FOREIGN KEY ("model_id") REFERENCES "model"("model_id") ON DELETE CASCADE DEFERRABLE INITIALLY IMMEDIATE;
ALTER TABLE "model_weld" ADD CONSTRAINT "model_weld_weld_id_fk" FOREIGN KEY ("weld_id") REFERENCES "weld"("weld_id") ON DELETE CASCADE DEFERRABLE INITIALLY IMMEDIATE;
ALTER TABLE "paths" ADD CONSTRAINT "paths_area_id_fk" FOREIGN KEY ("area_id") REFERENCES "inspection_area"("area_id") ON DELETE CASCADE DEFERRABLE INITIALLY IMMEDIATE;
ALTER TABLE "path_robot" ADD CONSTRAINT "path_robot_path_id_fk" FOREIGN KEY ("path_id") REFERENCES "paths"("path_id") ON DELETE CASCADE DEFERRABLE INITIALLY IMMEDIATE;
ALTER TABLE "path_robot" ADD CONSTRAINT "path_robot_robot_id_fk" FOREIGN KEY ("robot_id") REFERENCES "robot"("robot_id") ON DELETE CASCADE DEFERRABLE INITIALLY IMMEDIATE;
ALTER TABLE "robot_area" ADD CONSTRAINT "robot_area_area_id_fk" FOREIGN KEY ("area_id") REFERENCES "inspection_area"("area_id") ON DELETE CASCADE DEFERRABLE INITIALLY IMMEDIATE;
ALTER TABLE "robot_area" ADD CONSTRAINT "robot_area_robot_id_fk" FOREIGN KEY ("robot_id") REFERENCES "robot"("robot_id") ON DELETE CASCADE DEFERRABLE INITIALLY IMMEDIATE;
ALTER TABLE "robot_weld" ADD CONSTRAINT "robot_weld_weld_id_fk" FOREIGN KEY ("weld_id") REFERENCES "weld"("weld_id") ON DELETE CASCADE DEFERRABLE INITIALLY IMMEDIATE;
ALTER TABLE "robot_weld" ADD CONSTRAINT "robot_weld_robot_id_fk" FOREIGN KEY ("robot_id") REFERENCES "robot"("robot_id") ON DELETE CASCADE DEFERRABLE INITIALLY IMMEDIATE;
